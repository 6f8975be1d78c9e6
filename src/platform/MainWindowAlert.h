// Shows an alert as a sheet on the application's main window when it has one without a
// sheet already, otherwise application-modal: the way the application's own alerts that
// belong to no particular window appear. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/Alerts.h"
#include "platform/Application.h"

namespace pellora {

std::shared_ptr<ModalAlert> beginMainWindowAlert(Application& application, Alerts& alerts, const AlertSpec& alert,
                                                 std::function<void(int)> completion);

}  // namespace pellora
