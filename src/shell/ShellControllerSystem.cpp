// The shell's system integrations: the login item and the terminal command.
#include "shell/ShellController.h"

namespace pellora {

void ShellController::menuToggleLoginItem() {
    if (environment_.toggleLoginItem) environment_.toggleLoginItem();
}

void ShellController::menuEnableTerminalCommand() {
    if (!environment_.enableTerminalCommand) return;
    if (auto installDir = engineManager->installDir()) environment_.enableTerminalCommand(*installDir);
}

}  // namespace pellora
