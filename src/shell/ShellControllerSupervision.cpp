// The shell controller's supervision of the local Engine, recovery of windows, and the
// hooks an update preparation drives the Engine with.
#include <algorithm>
#include <chrono>

#include "base/Log.h"
#include "engine/UpdateError.h"
#include "shell/ShellController.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

constexpr auto kSupervisionInterval = std::chrono::seconds(5);
constexpr double kReadyTimeout = 30;
constexpr auto kStartPollInterval = std::chrono::milliseconds(100);
constexpr Duration kStartWaitLimit = std::chrono::seconds(35);

// One step of the loop; a failure other than cancellation is logged and ends only this
// step, so the Engine stays supervised.
Task<void> superviseOnce(Task<void> step) {
    try {
        co_await std::move(step);
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        logLine("[shell] Supervision tick failed: " + describeCurrentException());
    }
}

// Holds the controller only while it works, never across a sleep, so a released
// controller ends the loop. The server is watched from the start, so that its end runs
// a tick at once instead of at the next interval.
Task<void> superviseLocalEngine(std::weak_ptr<ShellController> weak, std::shared_ptr<WakeableSleep> sleep) {
    if (auto controller = weak.lock()) co_await superviseOnce(controller->watchEngineServers());
    while (!co_await isCancelled()) {
        try {
            co_await sleep->wait(kSupervisionInterval);
        } catch (const CancelledError&) {
            co_return;
        }
        auto controller = weak.lock();
        if (!controller) co_return;
        co_await superviseOnce(controller->supervisorTick());
    }
}

// Puts supervisorState back to idle however the tick ends, even when its task is dropped
// at an await.
class ReplacementInProgress {
public:
    explicit ReplacementInProgress(const std::shared_ptr<ShellController>& controller) : controller_(controller) {
        controller->supervisorState = 1;
    }
    ~ReplacementInProgress() {
        if (auto controller = controller_.lock()) controller->supervisorState = 0;
    }
    ReplacementInProgress(const ReplacementInProgress&) = delete;
    ReplacementInProgress& operator=(const ReplacementInProgress&) = delete;

private:
    std::weak_ptr<ShellController> controller_;
};

Task<bool> isLocalRunningHook(std::weak_ptr<ShellController> weak) {
    auto self = weak.lock();
    if (!self) co_return false;
    if (self->managesLocalEngine) co_return true;
    co_return !(co_await self->engineManager->localProcessIdentities()).empty();
}

Task<void> stopHook(std::weak_ptr<ShellController> weak) {
    if (auto self = weak.lock()) co_await self->stopLocalEngineForUpdate();
}

Task<void> resumeHook(std::weak_ptr<ShellController> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->stopLocalEngineForUpdate();
    if (self->quitConfirmed) co_return;
    co_await self->startEngineAfterResume();
}

}  // namespace

// --- Supervision -----------------------------------------------------------------------------

void ShellController::startProcessSupervisor() {
    // Watches made for an earlier loop would wake that loop's sleep, not this one's.
    watchServers({});
    supervisionSleep = std::make_shared<WakeableSleep>();
    processSupervisor = spawn(superviseLocalEngine(weak_from_this(), supervisionSleep));
}

void ShellController::cancelProcessSupervisor() {
    processSupervisor.reset();
    watchServers({});
}

Task<void> ShellController::watchEngineServers() {
    const bool alive = co_await engineManager->isEngineAlive();
    watchServers(alive ? engineManager->lastServerIds() : ProcessDiscovery::PIDs{});
}

// A server that ends wakes the loop's sleep; the watches of servers no longer found go.
void ShellController::watchServers(const ProcessDiscovery::PIDs& servers) {
    if (servers == watchedServers) return;
    serverExitWatches.clear();
    watchedServers = servers;
    if (!environment_.processExitWatcher) return;
    for (const auto& server : servers) {
        auto watch = environment_.processExitWatcher->watch(server.pid, [sleep = std::weak_ptr(supervisionSleep)] {
            if (auto strong = sleep.lock()) strong->wake();
        });
        if (watch) serverExitWatches.push_back(std::move(watch));
    }
}

Task<void> ShellController::supervisorTick() {
    if (co_await engineManager->isEngineAlive()) {
        supervisorState = 0;
        watchServers(engineManager->lastServerIds());
        co_return;
    }
    watchServers({});
    if (supervisorState == 1) co_return;
    ReplacementInProgress replacing(shared_from_this());
    if (co_await isCancelled()) co_return;

    logLine("[shell] Engine process is absent \u2014 starting a replacement.");
    setStatus(ShellStatus::starting);
    std::optional<bool> started;
    try {
        started = co_await engineManager->start();
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        logLine("[shell] Automatic Engine start failed: " + describeCurrentException());
        setStatus(ShellStatus::starting);
        co_return;
    }
    if (!*started) {
        setStatus(ShellStatus::running);
        co_return;
    }
    if (co_await engineManager->waitUntilReady(kReadyTimeout)) {
        logLine("[shell] Replacement Engine is ready \u2014 reloading open windows.");
        setStatus(ShellStatus::running);
        reloadWindowsWithoutEnginePage();
        co_await watchEngineServers();
    } else {
        logLine("[shell] Replacement Engine process exists but is not ready; leaving UI unchanged.");
        setStatus(ShellStatus::running);
    }
}

void ShellController::reloadWindowsWithoutEnginePage() {
    for (const auto& window : std::vector(windows)) {
        if (isLocal(*window) && !window->hasEnginePage) window->showEnginePage(window->engineURL);
    }
}

// --- Recovery --------------------------------------------------------------------------------

Task<void> ShellController::recoverWindow(std::weak_ptr<MainWindow> window) {
    {
        auto open = window.lock();
        if (!open || std::find(windows.begin(), windows.end(), open) == windows.end()) co_return;
    }
    if (startupInFlight || switchingConnection || updatePhase != UpdatePhase::idle) co_return;
    co_await connectWindow(std::move(window));
}

// --- Updates ---------------------------------------------------------------------------------

bool ShellController::canPrepareUpdate() const {
    return !startupInFlight && !switchingConnection && updatePhase == UpdatePhase::idle &&
           !(_quitCoordinator && _quitCoordinator->inFlight);
}

Task<void> ShellController::stopLocalEngineForUpdate() {
    engineManager->lifecycleStopRequested = true;
    auto& loop = EventLoop::main();
    const Duration waitStarted = loop.uptime();
    while (engineManager->startInFlight) {
        if (loop.uptime() - waitStarted >= kStartWaitLimit) {
            throw updateError("A local Engine start is still in progress.");
        }
        co_await sleepFor(kStartPollInterval);
    }
    auto installDir = engineManager->installDir();
    if (!installDir) co_return;
    auto identities = co_await engineManager->localProcessIdentities();
    co_await engineManager->processTree().terminate(engineManager->utilityQueue(), installDir,
                                                    UpdateProcessTree::IdentitySet(identities.begin(), identities.end()),
                                                    6, 12);
}

Task<void> ShellController::startEngineAfterResume() {
    engineManager->lifecycleStopRequested = false;
    co_await engineManager->start();
    if (!co_await engineManager->waitUntilReady(kReadyTimeout)) {
        throw updateError(localizedText(TextTable::shell, 23));
    }
    managesLocalEngine = true;
    // A quit confirmed while the Engine started stops it; supervision must not bring it back.
    if (quitConfirmed) co_return;
    // A quit under way keeps its coordinator: dropping it would reopen every flow it holds
    // back. It learns which Engine to stop when the quit is confirmed.
    if (!(_quitCoordinator && _quitCoordinator->inFlight)) _quitCoordinator.reset();
    startProcessSupervisor();
}

void ShellController::suspendForUpdate() {
    resetConnectionsPanel();
    cancelProcessSupervisor();
    engineManager->lifecycleStopRequested = true;
    trayController->tooltipOverride = localizedText(TextTable::update, 4);
    trayController->refreshTooltip();
    setStartupPresentation(StartupPresentation::starting(StartupPresentation::Mode::upgrade));
}

void ShellController::releaseAfterUpdate() {
    engineManager->lifecycleStopRequested = false;
    trayController->tooltipOverride.reset();
    trayController->refreshTooltip();
    if (managesLocalEngine) startProcessSupervisor();
    reloadLocalWindows();
}

UpdateHooks ShellController::makeUpdateHooks() {
    std::weak_ptr<ShellController> weak = weak_from_this();
    UpdateHooks hooks;
    hooks.isLocalRunning = [weak] { return isLocalRunningHook(weak); };
    hooks.stop = [weak] { return stopHook(weak); };
    hooks.resume = [weak] { return resumeHook(weak); };
    hooks.suspend = [weak] {
        if (auto self = weak.lock()) self->suspendForUpdate();
    };
    hooks.release = [weak] {
        if (auto self = weak.lock()) self->releaseAfterUpdate();
    };
    return hooks;
}

}  // namespace pellora
