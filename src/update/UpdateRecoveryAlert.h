// Tells the person that an update could not complete and why, in the words of
// lifecycleErrorText (process details stay in the log line written here). Main thread.
#pragma once

#include <exception>

#include "platform/Alerts.h"
#include "platform/Application.h"

namespace pellora {

void showUpdateRecoveryAlert(Application& application, Alerts& alerts, const std::exception& error);
// The same for an error caught as an exception pointer (anything that is not a standard
// exception is described as an unknown error).
void showUpdateRecoveryAlert(Application& application, Alerts& alerts, std::exception_ptr error);

}  // namespace pellora
