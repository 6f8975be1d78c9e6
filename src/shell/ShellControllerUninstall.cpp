// The shell controller's uninstall: the gate in front of the uninstall coordinator, and the
// parts of the flow only the controller can do (the Engine, the status item, the end).
#include "base/Weak.h"
#include "platform/UserDefaults.h"
#include "shell/ShellController.h"

namespace pellora {

namespace {

ShellStatus shellStatusOf(UninstallCoordinator::StatusDisplay display) {
    switch (display) {
    case UninstallCoordinator::StatusDisplay::starting: return ShellStatus::starting;
    case UninstallCoordinator::StatusDisplay::running: return ShellStatus::running;
    default: return ShellStatus::error;
    }
}

// Coroutines of their own, so the manager they use lives in their frames.
Task<void> restartEngine(std::shared_ptr<EngineManager> engine) {
    engine->lifecycleStopRequested = false;
    co_await engine->start();
}

Task<void> runTool(std::shared_ptr<EngineManager> engine, std::vector<std::string> arguments) {
    co_await engine->runCLI(std::move(arguments));
}

}  // namespace

void ShellController::menuUninstall() {
    const bool quitting = _quitCoordinator && _quitCoordinator->inFlight;
    if (startupInFlight || switchingConnection || updatePhase != UpdatePhase::idle || quitting) return;
    uninstallCoordinator()->requestUninstall();
}

std::shared_ptr<UninstallCoordinator> ShellController::uninstallCoordinator() {
    if (_uninstallCoordinator) return _uninstallCoordinator;
    auto ports = environment_.uninstall;
    const auto weak = weak_from_this();
    // The manager lives as long as the process; the coordinator may hold it.
    const auto engine = engineManager;
    ports.alerts = &environment_.alerts;
    ports.activateApplication = weakClosure(weak, [](ShellController& self) { self.activateApplication(); });
    ports.installDir = [engine] { return engine->installDir(); };
    ports.stopEngine = [engine] { return engine->stop(); };
    ports.waitUntilStopped = [engine](double timeout) { return engine->waitUntilStopped(timeout); };
    ports.restartEngine = [engine] { return restartEngine(engine); };
    ports.runCLI = [engine](std::vector<std::string> arguments) { return runTool(engine, std::move(arguments)); };
    ports.showStatus = weakClosure(
        weak, [](ShellController& self, UninstallCoordinator::StatusDisplay display) { self.setStatus(shellStatusOf(display)); });
    ports.setTooltipOverride = weakClosure(weak, [](ShellController& self, std::optional<std::string> text) {
        self.trayController->tooltipOverride = std::move(text);
        self.trayController->refreshTooltip();
    });
    ports.finishApplication = weakClosure(weak, [](ShellController& self) { self.finishUninstall(); });
    _uninstallCoordinator = std::make_shared<UninstallCoordinator>(std::move(ports));
    return _uninstallCoordinator;
}

void ShellController::finishUninstall() {
    for (const auto& window : environment_.application.windows()) window->close();
    UserDefaults::standard().removePersistentDomain();
    trayController->removeStatusItem();
    if (confirmTermination) confirmTermination();
}

}  // namespace pellora
