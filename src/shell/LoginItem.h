// The application's login item as the shell uses it: whether it is on (the check marks of
// "Open at Login"), turning it on or off from the menus with a failure logged and shown,
// and the uninstall's strict unregistering. Main thread only; owned by main() and reached
// through the shell environment's callbacks (and by the uninstall flow).
#pragma once

#include "base/Task.h"
#include "platform/Alerts.h"
#include "platform/LoginItemService.h"

namespace pellora {

class LoginItem {
public:
    static constexpr const char* kErrorDomain = "Pellora.LoginItem";
    static constexpr int kUnknownStatus = 1;
    static constexpr int kStillRegistered = 2;

    LoginItem(LoginItemService& service, Alerts& alerts);

    bool isLoginItemEnabled() const;
    // Unregisters an enabled item, registers it otherwise (also when it awaits approval);
    // a failure is logged and shown in an alert that does not hold up the caller. Answers
    // whether the item is enabled afterwards.
    bool toggleLoginItem();
    // For the uninstall: succeeds when the item is gone (or was never there), fails with a
    // "Pellora.LoginItem" error when its status is not known or it is still registered,
    // or with the platform's error.
    Task<void> unregisterLoginItem();

private:
    LoginItemService& service_;
    Alerts& alerts_;
};

}  // namespace pellora
