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
            manager, trayController, nullptr,
            QuitCoordinator::Environment{environment_.alerts, environment_.application,
                                         weakClosure(weak_from_this(), [](ShellController& self) {
                                             if (self.confirmTermination) self.confirmTermination();
                                         })});
        std::weak_ptr<QuitCoordinator> coordinator = _quitCoordinator;
        _quitCoordinator->onConfirmed = weakClosure(weak_from_this(), [coordinator](ShellController& self) {
            if (auto confirmed = coordinator.lock()) self.prepareConfirmedQuit(*confirmed);
        });
    }
    return _quitCoordinator;
}

// What the controller runs of the Engine may have changed while the confirmation was open
// (a recovery took charge of it, a start began): nothing may start any more, and the quit
// stops whatever Engine this application started, adopted or is starting.
void ShellController::prepareConfirmedQuit(QuitCoordinator& coordinator) {
    quitConfirmed = true;
    cancelProcessSupervisor();
    const bool startingEngine = startupInFlight || engineManager->startInFlight;
    cancelLocalStartups();
    if (managesLocalEngine || startingEngine) coordinator.engineManager = engineManager;
}

void ShellController::launchQuit(const std::shared_ptr<QuitCoordinator>& coordinator) {
    coordinator->inFlight = true;
    // Runs after the terminate request that asked has been answered.
    tasks_.emplace_back(spawn(QuitCoordinator::run(coordinator)));
}

void ShellController::requestQuit() {
    if (switchingConnection || startupInFlight || updatePhase != UpdatePhase::idle) return;
    // An uninstall ends the application itself, once its finalizer has taken over.
    if (_uninstallCoordinator && _uninstallCoordinator->inFlight) return;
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
