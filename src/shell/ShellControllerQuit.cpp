// The shell controller's quit flow: the gate in front of the quit coordinator.
#include "base/Weak.h"
#include "shell/ShellController.h"

namespace pellora {

std::shared_ptr<QuitCoordinator> ShellController::quitCoordinator() {
    const bool stale = _quitCoordinator && !_quitCoordinator->inFlight && managesLocalEngine &&
                       _quitCoordinator->engineManager.expired();
    if (!_quitCoordinator || stale) {
        std::weak_ptr<EngineManager> manager;
        if (managesLocalEngine) manager = engineManager;
        _quitCoordinator = std::make_shared<QuitCoordinator>(
            manager, trayController,
            weakClosure(weak_from_this(), [](ShellController& self) { self.cancelProcessSupervisor(); }),
            QuitCoordinator::Environment{environment_.alerts, environment_.application,
                                         weakClosure(weak_from_this(), [](ShellController& self) {
                                             if (self.confirmTermination) self.confirmTermination();
                                         })});
    }
    return _quitCoordinator;
}

void ShellController::launchQuit(const std::shared_ptr<QuitCoordinator>& coordinator) {
    coordinator->inFlight = true;
    // Runs after the terminate request that asked has been answered.
    tasks_.emplace_back(spawn(QuitCoordinator::run(coordinator)));
}

void ShellController::requestQuit() {
    if (switchingConnection || startupInFlight || updatePhase != UpdatePhase::idle) return;
    auto coordinator = quitCoordinator();
    if (coordinator->inFlight) return;
    launchQuit(coordinator);
}

void ShellController::quitWithoutAsking() {
    auto coordinator = quitCoordinator();
    coordinator->confirmWithoutAsking();
    if (!coordinator->inFlight) launchQuit(coordinator);
}

}  // namespace pellora
