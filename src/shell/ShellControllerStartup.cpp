// The shell controller's local Engine startup sequence.
#include "shell/ShellController.h"

#include "base/Log.h"
#include "engine/EngineError.h"
#include "texts/LocalizedText.h"

namespace pellora {

Task<void> ShellController::runStartup() {
    auto window = openWindow(false, false);
    if (isLocal(*window)) {
        co_await startLocalEngine();
    } else {
        co_await connectWindow(window);
    }
}

Task<void> ShellController::startLocalEngine() {
    if (startupInFlight) co_return;
    StartupScope scope(*this);
    if (managesLocalEngine || engineManager->hasInstallation()) {
        co_await openLocalEngine();
    } else {
        // Installing the Engine from the bundled payload is not part of this build yet: the
        // user meets what a failed first installation shows.
        setStatus(ShellStatus::error);
        showStartupFailure(localizedText(TextTable::shell, 19), EngineError::noInstallationFound().localizedDescription());
    }
}

Task<void> ShellController::openLocalEngine() {
    managesLocalEngine = true;
    ensureWindow();
    if (co_await engineManager->isEngineAlive()) {
        setStatus(ShellStatus::running);
        reloadLocalWindows();
        startProcessSupervisor();
        co_return;
    }
    setStartupPhase(StartupPhase::starting);
    std::optional<std::string> startFailure;
    try {
        co_await engineManager->start();
    } catch (...) {
        startFailure = describeCurrentException();
    }
    if (startFailure) {
        logLine("[shell] Failed to start engine: " + *startFailure);
        setStatus(ShellStatus::error);
        showStartupFailure(localizedText(TextTable::shell, 20), *startFailure);
        co_return;
    }
    if (co_await engineManager->waitUntilReady(30)) {
        setStatus(ShellStatus::running);
        reloadLocalWindows();
        startProcessSupervisor();
        co_return;
    }
    setStatus(ShellStatus::error);
    showStartupFailure(localizedText(TextTable::shell, 21), localizedText(TextTable::shell, 22));
}

}  // namespace pellora
