// Brings the application menu up to date just before it opens: the "Engine connections"
// title in the current language, and the "Open at Login" check mark from the login item's
// state as the system reports it now. Main thread only; owned by the shell controller
// (appMenuDelegate), which it holds weakly.
#pragma once

#include <memory>

#include "platform/MainMenu.h"

namespace pellora {

class ShellController;

class AppMenuDelegate final {
public:
    explicit AppMenuDelegate(std::weak_ptr<ShellController> shell) : shell(std::move(shell)) {}

    void menuNeedsUpdate(Menu& menu);

    std::weak_ptr<ShellController> shell;
};

}  // namespace pellora
