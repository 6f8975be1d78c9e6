/*
 * Shows the alert as a sheet on the main window when there is one with no sheet attached,
 * otherwise application-modal; the completion goes to whichever one is begun.
 */
#include "platform/MainWindowAlert.h"

namespace pellora {

std::shared_ptr<ModalAlert> beginMainWindowAlert(Application& application, Alerts& alerts, const AlertSpec& alert,
                                                 std::function<void(int)> completion) {
    auto window = application.mainWindow();
    if (window && !window->hasAttachedSheet()) return alerts.beginSheet(*window, alert, std::move(completion));
    return alerts.beginModal(alert, std::move(completion));
}

}  // namespace pellora
