// The shell controller's local Engine startup sequence: the resume after an application
// update, the legacy migration, the payload sync and the start of the local Engine.
#include "shell/ShellController.h"

#include "base/Log.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

constexpr std::string_view kProgressPrefix = "PELLORA_PROGRESS_V1:";

// Maps a sync plan to how the startup presentation is shown: only `upgrade` gives the upgrade
// mode, and every other plan gives the first-install mode. `syncEngine` returns before it calls
// this on `skip`, so in practice that means `firstInstall`.
StartupPresentation::Mode modeFor(EngineSync::Plan plan) {
    return plan == EngineSync::Plan::upgrade ? StartupPresentation::Mode::upgrade
                                             : StartupPresentation::Mode::firstInstall;
}

// The end of an owned startup, for whoever waits for it. Waiters resume from the loop, never
// from inside the ending startup.
class StartupEnd {
public:
    // `ended_` is set before the waiters are handed out, so a `wait` that arrives afterwards
    // resolves at once. `std::exchange` empties the list, so a second `finish` posts nothing more.
    void finish() {
        ended_ = true;
        for (auto& resolve : std::exchange(waiters_, {})) {
            EventLoop::main().post([resolve = std::move(resolve)] { resolve(true); });
        }
    }
    // After the end, the waiter is resolved right away on the caller's stack. Only waiters queued
    // before the end go through the loop.
    void wait(std::function<void(bool)> resolve) {
        if (ended_) {
            resolve(true);
        } else {
            waiters_.push_back(std::move(resolve));
        }
    }

private:
    bool ended_ = false;
    std::vector<std::function<void(bool)>> waiters_;
};

// Tells the waiters however the startup ends: done, failed or cancelled.
class FinishesStartup {
public:
    explicit FinishesStartup(std::shared_ptr<StartupEnd> end) : end_(std::move(end)) {}
    FinishesStartup(const FinishesStartup&) = delete;
    FinishesStartup& operator=(const FinishesStartup&) = delete;
    // This runs whenever the owned coroutine's frame is destroyed: an early `co_return`, a thrown
    // failure, or the frame being dropped at an await. In each case the waiters are released.
    ~FinishesStartup() { end_->finish(); }

private:
    std::shared_ptr<StartupEnd> end_;
};

}  // namespace

// --- The startup as the controller's own task -------------------------------------------------

Task<void> ShellController::runOwnedLocalStartup(Task<void> (ShellController::*operation)()) {
    // The end is shared between the spawned task and the caller's waiter, so it outlives whichever
    // side finishes first.
    auto end = std::make_shared<StartupEnd>();
    // Finished startups are pruned before a new one is added, so `localStartups_` does not grow
    // with each startup.
    std::erase_if(localStartups_, [](const ScopedTask& task) { return task.handle().isFinished(); });
    // The controller, operation and end are parameters, not captures. That way they are copied
    // into the coroutine frame and stay valid after the temporary lambda is gone.
    auto owned = [](std::weak_ptr<ShellController> weak, Task<void> (ShellController::*run)(),
                    std::shared_ptr<StartupEnd> ending) -> Task<void> {
        FinishesStartup finishes(std::move(ending));
        // A startup cancelled before it begins returns at once; `finishes` still tells the
        // waiters.
        if (co_await isCancelled()) co_return;
        std::optional<Task<void>> body;
        // The controller is locked only long enough to create the body task. If it is already
        // released, `body` stays empty and the startup simply ends.
        if (auto self = weak.lock()) body.emplace(self->reportingStartupFailure(run));
        if (body) co_await std::move(*body);
    };
    localStartups_.emplace_back(spawn(owned(weak_from_this(), operation, end)));
    // The caller waits on the shared end, not on the spawned task. So when the owned task is
    // dropped by `cancelLocalStartups`, the caller is still resumed through `FinishesStartup`. The
    // `bool` carries no information.
    auto ended = awaitCallback<bool>([end](std::function<void(bool)> resolve) { end->wait(std::move(resolve)); });
    co_await ended;
}

// Runs one startup step. Cancellation passes through unchanged; any other exception is turned into
// a logged line, the error status and a failure sheet, rather than reaching the owned task.
Task<void> ShellController::reportingStartupFailure(Task<void> (ShellController::*operation)()) {
    std::optional<std::string> failure;
    try {
        co_await (this->*operation)();
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        failure = describeCurrentException();
    }
    // A step that completed normally leaves the status as the step itself set it.
    if (!failure) co_return;
    logLine("[shell] Local Engine startup failed: " + *failure);
    setStatus(ShellStatus::error);
    showStartupFailure(TextKey{TextTable::shell, 20}, *failure);
}

// Dropping every owned startup task ends each one through its `FinishesStartup`, which releases
// its waiters.
void ShellController::cancelLocalStartups() { localStartups_.clear(); }

Task<void> ShellController::runStartup() {
    // The local Engine's liveness is looked for while the window opens; an update's resume
    // stops and starts the Engine first, so it looks for itself.
    if (!connections.defaultConnection() && !updateResume.isSet()) engineManager->discoverServersAhead();
    auto window = openWindow(false, false);
    // The flag makes the update resume run at most once per controller, whether it is reached here
    // or from `startLocalEngine`.
    if (!updateResumeChecked) {
        updateResumeChecked = true;
        if (updateResume.isSet()) {
            bool resumed = false;
            {
                // The inner braces end this scope before the local startup below opens its own.
                StartupScope scope(*this);
                resumed = co_await finishUpdateResume();
            }
            // A failed resume ends a local window's startup. A remote window still connects, since
            // it does not depend on the local Engine.
            if (!resumed && isLocal(*window)) co_return;
        }
    }
    // Local startups run as owned tasks so `cancelLocalStartups` can drop them. Remote windows
    // connect directly.
    if (isLocal(*window)) {
        co_await runOwnedLocalStartup(&ShellController::startLocalEngine);
    } else {
        co_await connectWindow(window);
    }
}

// --- Resuming after an application update -------------------------------------------------

Task<bool> ShellController::finishUpdateResume() {
    const auto dir = engineManager->installDir();
    // Without a known installation nothing is stopped; the failure is shown and the resume reports
    // `false`.
    if (!dir) {
        ensureWindow();
        showStartupFailure(TextKey{TextTable::update, 5}, updateFailedNoInstallationText());
        co_return false;
    }
    std::optional<std::string> failure;
    bool synced = false;
    try {
        // The order is stop, sync, then start. A throw at any step skips the steps after it, and
        // cancellation is rethrown untouched.
        co_await stopLocalEngineForUpdate();
        synced = co_await syncEngine(*dir, environment_.engineSync->plan(*dir));
        co_await startEngineAfterResume();
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        // No automatic start may follow a resume that failed.
        engineManager->lifecycleStopRequested = true;
        ensureWindow();
        showStartupFailure(TextKey{TextTable::update, 5}, *failure);
        co_return false;
    }
    // `synced` is `false` when `syncEngine` caught its own failure; the Engine was still started.
    // In that case the resume stays recorded, the incomplete alert shows, and the startup carries
    // on with `true`.
    if (synced) {
        updateResume.clear();
    } else {
        showUpdateIncompleteAlert();
    }
    co_return true;
}

// The sheet is shown only when a current window with a native window exists; otherwise nothing is
// shown.
void ShellController::showUpdateIncompleteAlert() {
    auto current = currentWindow();
    if (!current || !current->window) return;
    environment_.alerts.beginSheet(*current->window,
                                   AlertSpec{localizedText(TextTable::update, 5),
                                             localizedText(TextMessage::updateIncomplete),
                                             {localizedText(TextTable::shell, 5)}},
                                   nullptr);
}

// --- Installing and starting the local Engine -----------------------------------------------

Task<void> ShellController::startLocalEngine() {
    // Guards against a second startup while one is in flight.
    if (startupInFlight) co_return;
    StartupScope scope(*this);
    bool proceed = true;
    // This covers reaching here without `runStartup`. After `runStartup` the flag is already set
    // and this block does nothing.
    if (!updateResumeChecked) {
        updateResumeChecked = true;
        if (updateResume.isSet()) proceed = co_await finishUpdateResume();
    }
    // A controller already managing the local Engine only reopens it, skipping migration and sync.
    if (proceed && managesLocalEngine) {
        co_await openLocalEngine();
        proceed = false;
    }
    if (proceed) {
        // Migration runs only when a legacy snapshot is found; declining it stops the startup.
        if (auto legacy = environment_.legacyMigration->detect()) {
            proceed = co_await migrateLegacyInstallation(*legacy);
        }
    }
    if (!proceed) co_return;

    // Falls back to the default install directory when none is known yet.
    const auto dir = engineManager->installDir().value_or(engineManager->defaultInstallDir());
    const auto plan = environment_.engineSync->plan(dir);
    // With no installation, the sync runs even when the plan is `skip` (it returns `true` at once
    // and the Engine opens). With an installation and `skip`, the Engine opens directly. After a
    // failed upgrade the caches are reset and the old installation is opened if it is still
    // present. After a failed first install, `syncEngine` has already shown the failure.
    if (!engineManager->hasInstallation() || plan != EngineSync::Plan::skip) {
        if (co_await syncEngine(dir, plan)) {
            co_await openLocalEngine();
        } else if (plan == EngineSync::Plan::upgrade) {
            resetEngineManagerCaches();
            if (engineManager->hasInstallation()) {
                co_await openLocalEngine();
            } else {
                showStartupFailure(TextKey{TextTable::connection, 15}, updateFailedNoInstallationText());
            }
        }
    } else {
        co_await openLocalEngine();
    }
}

// Declining the migration quits the application. An unclean migration only shows the leftover
// notice; in both non-declined cases the legacy directory becomes the install directory and the
// result is `true`.
Task<bool> ShellController::migrateLegacyInstallation(LegacyMigration::Snapshot legacy) {
    auto& migration = *environment_.legacyMigration;
    logLine("[shell] Legacy installation detected at " + legacy.installDir.string());
    if (!co_await migration.confirm(legacy.installDir)) {
        logLine("[shell] Migration cancelled by user; quitting.");
        // Startup state is cleared before termination is requested.
        startupInFlight = false;
        startupPresentation.reset();
        if (confirmTermination) confirmTermination();
        co_return false;
    }
    const auto result = co_await migration.migrate(legacy.installDir);
    for (const auto& line : result.log) logLine("[migration] " + line);
    if (!result.clean) co_await migration.showLeftoverNotice();
    engineManager->setInstallDir(legacy.installDir);
    co_return true;
}

Task<bool> ShellController::syncEngine(std::filesystem::path dir, EngineSync::Plan plan) {
    // `skip` succeeds without showing any presentation.
    if (plan == EngineSync::Plan::skip) co_return true;
    const auto& sync = environment_.engineSync;
    // `(latest)` is used in the log line when the payload reports no version.
    const std::string version = sync->payloadVersion().value_or("(latest)");
    if (plan == EngineSync::Plan::firstInstall) {
        logLine("[shell] First-install at " + dir.string() + " \u2014 bundled engine " + version + ".");
    } else {
        logLine("[shell] Engine version mismatch at " + dir.string() + " \u2014 syncing to " + version + ".");
    }
    ensureWindow();
    // The presentation starts in the preparing phase, timed from now. Progress lines then move it
    // on.
    setStartupPresentation(
        StartupPresentation{modeFor(plan), StartupPhase::preparing, EventLoop::main().wallClock(), false, false, ""});

    const std::string caseName = EngineSync::caseName(plan);
    std::weak_ptr<ShellController> weak = weak_from_this();
    // Holds the controller weakly, so progress arriving after the controller is released is
    // dropped.
    auto onProgress = [weak](std::string line) {
        if (auto self = weak.lock()) self->handleProgressLine(line);
    };
    std::optional<std::string> failure;
    try {
        co_await sync->sync(dir, plan, onProgress);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (!failure) {
        logLine("[shell] Engine sync (" + caseName + ") succeeded.");
        // The caches are reset so the install directory and port are probed again against the new
        // payload.
        resetEngineManagerCaches();
        co_return true;
    }
    logLine("[shell] Engine sync (" + caseName + ") failed: " + *failure);
    setStatus(ShellStatus::error);
    // A failed upgrade only marks the presentation, because the caller may still open the old
    // installation. A failed first install shows the failure sheet.
    if (plan == EngineSync::Plan::upgrade) {
        if (startupPresentation) {
            auto presentation = *startupPresentation;
            presentation.updateFailed = true;
            setStartupPresentation(presentation);
        }
    } else {
        showStartupFailure(TextKey{TextTable::shell, 19}, *failure);
    }
    co_return false;
}

void ShellController::handleProgressLine(const std::string& line) {
    // Lines arriving outside a startup, or with no presentation, are ignored.
    if (!startupInFlight || !startupPresentation) return;
    auto presentation = *startupPresentation;
    // For example, `PELLORA_PROGRESS_V1:componentWarning` sets `componentWarning`. A known phase
    // token changes the phase, and `since` is reset only when the phase actually changes.
    // Unprefixed lines and unknown tokens leave the values as they were.
    if (line.starts_with(kProgressPrefix)) {
        const auto token = std::string_view(line).substr(kProgressPrefix.size());
        if (auto phase = startupPhaseFromRawValue(token)) {
            if (*phase != presentation.phase) presentation.since = EventLoop::main().wallClock();
            presentation.phase = *phase;
        } else if (token == "componentWarning") {
            presentation.componentWarning = true;
        }
    }
    // The presentation is set again even when no value changed.
    setStartupPresentation(presentation);
}

void ShellController::resetEngineManagerCaches() {
    engineManager->_installDirProbed = false;
    engineManager->_cachedInstallDir.reset();
    engineManager->_enginePortProbed = false;
    // The port returns to the default until it is probed again.
    engineManager->_cachedEnginePort = EngineManager::kDefaultPort;
}

Task<void> ShellController::openLocalEngine() {
    // This is set before the outcome is known, so the controller counts as managing the local
    // Engine even when the start below fails.
    managesLocalEngine = true;
    ensureWindow();
    // An Engine that is already alive is adopted without starting another one.
    if (co_await engineManager->isEngineAlive()) {
        setStatus(ShellStatus::running);
        reloadLocalWindows();
        startProcessSupervisor();
        co_return;
    }
    setStartupPhase(StartupPhase::starting);
    std::optional<std::string> startFailure;
    bool started = false;
    try {
        started = co_await engineManager->start();
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        startFailure = describeCurrentException();
    }
    if (startFailure) {
        logLine("[shell] Failed to start engine: " + *startFailure);
        setStatus(ShellStatus::error);
        showStartupFailure(TextKey{TextTable::shell, 20}, *startFailure);
        co_return;
    }
    // A `false` start without a stop request falls through to waiting for readiness.
    if (!started && engineManager->lifecycleStopRequested) {
        // Starts are held back (an update resume failed, or the Engine is being stopped): no
        // Engine is coming, so waiting for one would only end in a false time-out.
        logLine("[shell] Engine start refused: a stop was requested.");
        setStatus(ShellStatus::error);
        showStartupFailure(TextKey{TextTable::update, 5}, localizedText(TextTable::shell, 23));
        co_return;
    }
    // Waits with the same limit of 30 that supervision uses.
    if (co_await engineManager->waitUntilReady(30)) {
        setStatus(ShellStatus::running);
        reloadLocalWindows();
        startProcessSupervisor();
        co_return;
    }
    // Reached when the Engine started but did not become ready within the limit.
    setStatus(ShellStatus::error);
    showStartupFailure(TextKey{TextTable::shell, 21}, localizedText(TextTable::shell, 22));
}

}  // namespace pellora
