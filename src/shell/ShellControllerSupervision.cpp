// The shell controller's supervision of the local Engine and recovery of windows.
#include "shell/ShellController.h"

#include <algorithm>

namespace pellora {

Task<void> ShellController::recoverWindow(std::shared_ptr<MainWindow> window) {
    if (!window || std::find(windows.begin(), windows.end(), window) == windows.end()) co_return;
    if (startupInFlight || switchingConnection) co_return;
    co_await connectWindow(window);
}

}  // namespace pellora
