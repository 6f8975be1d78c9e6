/*
 * Logs an update failure in full and shows its user-facing text in a one-button alert over the
 * main window; the exception-pointer overload first recovers a std::exception to describe.
 */
#include "update/UpdateRecoveryAlert.h"

#include <stdexcept>

#include "base/Log.h"
#include "engine/LifecycleFailure.h"
#include "platform/MainWindowAlert.h"
#include "texts/LocalizedText.h"

namespace pellora {

void showUpdateRecoveryAlert(Application& application, Alerts& alerts, const std::exception& error) {
    logLine("[update] Recovery error: " + debugDescribeError(error));
    // Button 0 is both the only button and the cancel button, and no completion is passed.
    beginMainWindowAlert(application, alerts,
                         AlertSpec{.messageText = localizedText(TextTable::update, 5),
                                   .informativeText = lifecycleErrorText(error),
                                   .buttons = {localizedText(TextTable::shell, 5)},
                                   .cancelButton = 0},
                         nullptr);
}

void showUpdateRecoveryAlert(Application& application, Alerts& alerts, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        showUpdateRecoveryAlert(application, alerts, failure);
    } catch (...) {
        // Errors that are not a std::exception still get an alert, with a generic message.
        showUpdateRecoveryAlert(application, alerts, std::runtime_error("An unknown error occurred."));
    }
}

}  // namespace pellora
