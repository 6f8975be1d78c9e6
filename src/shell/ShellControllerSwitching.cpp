// The shell controller's connection switching: the connections panel and its target window.
#include "shell/ShellController.h"

namespace pellora {

void ShellController::showConnectionsPanel(const std::shared_ptr<MainWindow>& window) {
    // The connections panel remembers which window it acts on.
    connectionTarget = window;
}

}  // namespace pellora
