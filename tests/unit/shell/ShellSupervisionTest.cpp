/*
 * Tests how the controller supervises a local Engine it adopted at launch. A loop ticks every five
 * seconds of loop time; when the process is absent it makes one start, waits up to thirty seconds
 * for readiness, then reloads only windows without an Engine page. An exit reported by the exit
 * watcher runs a tick at once, without waiting for the interval. The file also covers the update
 * hooks and the gates that keep recoverWindow and canPrepareUpdate out of a running startup,
 * connection switch or update.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "engine/UpdateError.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

// Exact log lines used to count ticks that found the Engine absent, and how each replacement's
// readiness wait ended.
constexpr const char* kAbsent = "[shell] Engine process is absent \u2014 starting a replacement.";
constexpr const char* kReady = "[shell] Replacement Engine is ready \u2014 reloading open windows.";
constexpr const char* kNotReady =
    "[shell] Replacement Engine process exists but is not ready; leaving UI unchanged.";

class ShellSupervisionTest : public ShellTest {
protected:
    // A launched controller that adopted a running Engine, with its supervision loop.
    void launchSupervised() {
        // The Engine is alive and ready, so startup adopts it without running the tool. Statuses
        // are cleared so tests see only what supervision reports.
        engine.alive = engine.ready = true;
        controller = makeController();
        ASSERT_TRUE(runToEnd(controller->runStartup()));
        controller->startProcessSupervisor();
        statuses.clear();
    }

    // The number of requests the window's web view has loaded, used to tell a reload from none.
    std::size_t loads(const MainWindow& window) { return web(window).loadedRequests.size(); }

    // Counts log lines beginning with the prefix; tests compare these counts across ticks.
    std::size_t countLines(std::string_view prefix) {
        auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
    }

    // Moves loop time, then runs everything that became due, so each tick finishes before the
    // checks.
    void advance(Duration by) {
        loop.advance(by);
        loop.runUntilIdle();
    }
};

TEST_F(ShellSupervisionTest, AVanishedServerGetsOneReplacementAndOnlyWindowsThatLostTheirPageReload) {
    launchSupervised();
    auto lost = controller->windows.at(0);
    auto kept = controller->openWindow(true, false);
    loop.runUntilIdle();
    // Only a window without an Engine page is reloaded once the replacement is ready.
    lost->hasEnginePage = false;
    kept->hasEnginePage = true;
    const auto lostLoads = loads(*lost), keptLoads = loads(*kept);

    engine.alive = false;
    engine.ready = false;
    advance(5s);
    EXPECT_TRUE(log.contains(kAbsent));
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}}));
    EXPECT_EQ(statuses, (std::vector{ShellStatus::starting}));
    // In these tests, supervisorState is 1 while a replacement awaits readiness and 0 otherwise.
    EXPECT_EQ(controller->supervisorState, 1);

    // While the replacement is awaited, no further start is made.
    advance(5s);
    EXPECT_EQ(engine.toolRuns.size(), 1u);

    engine.ready = true;
    ASSERT_TRUE(settle([&] { return log.contains(kReady); }));
    EXPECT_EQ(statuses, (std::vector{ShellStatus::starting, ShellStatus::running}));
    // Back to 0 after readiness. Exactly one start was made and only the lost window loaded again.
    EXPECT_EQ(controller->supervisorState, 0);
    EXPECT_EQ(loads(*lost), lostLoads + 1);
    EXPECT_EQ(lastLoadedURL(*lost), FakeLocalEngine::kURL);
    EXPECT_EQ(loads(*kept), keptLoads);
    EXPECT_EQ(engine.toolRuns.size(), 1u);
}

TEST_F(ShellSupervisionTest, AWatchedServerThatEndsIsReplacedAtOnceAndTheReplacementIsWatchedToo) {
    launchSupervised();
    loop.runUntilIdle();
    // After launch, 100 is watched exactly once.
    ASSERT_EQ(exitWatcher->watching(100), 1u);
    const Duration began = loop.uptime();

    // Each exit runs a tick immediately. Because the Engine stays ready, the replacement is
    // adopted and watched at once, so the watch count stays at one rather than growing.
    for (std::size_t kill = 1; kill <= 2; ++kill) {
        SCOPED_TRACE(kill);
        engine.alive = false;
        exitWatcher->exit(100);
        loop.runUntilIdle();
        EXPECT_EQ(countLines(kAbsent), kill);
        EXPECT_EQ(countLines(kReady), kill);
        EXPECT_EQ(engine.toolRuns.size(), kill);
        EXPECT_EQ(exitWatcher->watching(100), 1u);
    }
    EXPECT_EQ(loop.uptime(), began);  // no interval passed: the exits alone ran the ticks

    // The interval tick still runs, and finds the replacement alive.
    advance(5s);
    EXPECT_EQ(countLines(kAbsent), 2u);
    EXPECT_EQ(exitWatcher->watching(100), 1u);

    // Without supervision nothing is watched, so an end changes nothing.
    controller->cancelProcessSupervisor();
    // Cancelling supervision also removes the watch, so a later exit has nothing to trigger.
    EXPECT_EQ(exitWatcher->watching(100), 0u);
    engine.alive = false;
    advance(10s);
    EXPECT_EQ(countLines(kAbsent), 2u);
}

TEST_F(ShellSupervisionTest, AFailingStartLogsEveryTickAndTheStatusStaysStarting) {
    launchSupervised();
    engine.alive = false;
    engine.startScript.status = 1;
    engine.startScript.standardError = "installation removed";
    advance(5s);
    advance(5s);
    advance(5s);
    // Each tick logs the failed start and tries again. A failed start leaves state 0, so no wait
    // blocks the next tick, and no alert is shown.
    EXPECT_EQ(countLines("[shell] Automatic Engine start failed: "), 3u);
    EXPECT_EQ(countLines(kAbsent), 3u);
    EXPECT_EQ(engine.toolRuns.size(), 3u);
    EXPECT_TRUE(std::all_of(statuses.begin(), statuses.end(), [](ShellStatus s) { return s == ShellStatus::starting; }));
    EXPECT_EQ(controller->supervisorState, 0);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(ShellSupervisionTest, AReplacementNotReadyInThirtySecondsCountsAsRunningWithoutReloading) {
    launchSupervised();
    auto window = controller->windows.at(0);
    window->hasEnginePage = false;
    const auto before = loads(*window);
    engine.alive = false;
    engine.ready = false;
    advance(5s);
    // Given 31 seconds, the readiness wait gives up after thirty. It logs the not-ready line and
    // reports running, but reloads nothing.
    ASSERT_TRUE(settle([&] { return log.contains(kNotReady); }, 31s));
    EXPECT_EQ(statuses, (std::vector{ShellStatus::starting, ShellStatus::running}));
    EXPECT_EQ(loads(*window), before);
    EXPECT_EQ(controller->supervisorState, 0);
}

TEST_F(ShellSupervisionTest, AReplacementCancelledDuringItsReadinessWaitDoesNothingMore) {
    struct Row {
        const char* name;
        std::function<void()> cancel;
    };
    const Row rows[] = {
        {"suspended for an update", [&] { controller->makeUpdateHooks().suspend(); }},
        {"supervision cancelled by a quit", [&] { controller->cancelProcessSupervisor(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous controller is released and its work drained before the next row launches.
        controller.reset();
        loop.runUntilIdle();
        engine.manager->lifecycleStopRequested = false;  // the manager outlives each controller
        launchSupervised();
        auto window = controller->windows.at(0);
        window->hasEnginePage = false;
        engine.alive = false;
        engine.ready = false;
        advance(5s);
        ASSERT_EQ(controller->supervisorState, 1);  // the replacement waits for readiness

        row.cancel();
        const auto loadsAtCancel = loads(*window);
        // Both outcome lines are counted, so any late end of the cancelled wait would show.
        const auto readyLines = countLines(kReady) + countLines(kNotReady);
        statuses.clear();
        engine.ready = true;
        advance(31s);
        EXPECT_EQ(countLines(kReady) + countLines(kNotReady), readyLines);
        EXPECT_TRUE(statuses.empty());
        EXPECT_EQ(loads(*window), loadsAtCancel);
        EXPECT_EQ(controller->supervisorState, 0);
    }
}

TEST_F(ShellSupervisionTest, AFailingTickIsLoggedAndSupervisionGoesOn) {
    launchSupervised();
    engine.alive = false;
    // The HTTP client throws during the tick. The error's message is logged and state returns to
    // 0.
    engine.http->respond = [](const HttpRequest&) -> HttpResult { throw std::runtime_error("broken client"); };
    advance(5s);
    EXPECT_TRUE(log.contains("[shell] Supervision tick failed: broken client"));
    EXPECT_EQ(controller->supervisorState, 0);

    // The next tick still runs: the Engine that went away again is replaced.
    engine.alive = false;
    engine.ready = true;
    engine.http->respond = [](const HttpRequest&) { return FakeHttpClient::status(200); };
    advance(5s);
    ASSERT_TRUE(settle([&] { return log.contains(kReady); }, 5s));
    // Two absent lines show the tick after the failure ran normally and replaced the Engine.
    EXPECT_EQ(countLines(kAbsent), 2u);
    EXPECT_EQ(engine.toolRuns.size(), 2u);
}

TEST_F(ShellSupervisionTest, AStartThatMakesNoNewStartSetsRunning) {
    launchSupervised();
    engine.alive = false;
    // With lifecycleStopRequested set, the tick makes no start but still moves the status from
    // starting to running.
    controller->engineManager->lifecycleStopRequested = true;
    advance(5s);
    EXPECT_TRUE(log.contains(kAbsent));
    EXPECT_TRUE(engine.toolRuns.empty());
    EXPECT_EQ(statuses, (std::vector{ShellStatus::starting, ShellStatus::running}));
}

TEST_F(ShellSupervisionTest, CancellingOrReleasingTheControllerEndsTheLoop) {
    launchSupervised();
    engine.alive = false;
    controller->cancelProcessSupervisor();
    advance(30s);
    EXPECT_FALSE(log.contains(kAbsent));

    // Restarting replaces the loop; dropping the controller ends it.
    controller->startProcessSupervisor();
    controller->startProcessSupervisor();
    advance(5s);
    EXPECT_EQ(countLines(kAbsent), 1u);
    std::weak_ptr<ShellController> weak = controller;
    controller.reset();
    // The expired weak pointer shows the loop does not keep the controller alive, and no tick runs
    // afterwards.
    EXPECT_TRUE(weak.expired());
    advance(30s);
    EXPECT_EQ(countLines(kAbsent), 1u);
}

TEST_F(ShellSupervisionTest, RecoverWindowRunsOnlyWhenNoOtherFlowRuns) {
    struct Row {
        const char* name;
        bool startup, switching;
        UpdatePhase phase;
        bool connects;
    };
    // Only the idle row reconnects. A running startup, connection switch, or update in either
    // phase makes recoverWindow return without loading.
    const Row rows[] = {
        {"idle", false, false, UpdatePhase::idle, true},
        {"startup", true, false, UpdatePhase::idle, false},
        {"switching", false, true, UpdatePhase::idle, false},
        {"update preparing", false, false, UpdatePhase::preparing, false},
        {"update recovering", false, false, UpdatePhase::recovering, false},
    };
    launchSupervised();
    auto window = controller->windows.at(0);
    for (const auto& row : rows) {
        controller->startupInFlight = row.startup;
        controller->switchingConnection = row.switching;
        controller->updatePhase = row.phase;
        const auto before = loads(*window);
        ASSERT_TRUE(runToEnd(controller->recoverWindow(window))) << row.name;
        EXPECT_EQ(loads(*window), before + (row.connects ? 1 : 0)) << row.name;
    }
    // A window that is no longer open is left alone.
    controller->startupInFlight = controller->switchingConnection = false;
    controller->updatePhase = UpdatePhase::idle;
    auto& view = web(*window);
    const auto before = view.loadedRequests.size();
    // After windowDidClose, recoverWindow leaves the closed window's web view untouched.
    controller->windowDidClose(window);
    ASSERT_TRUE(runToEnd(controller->recoverWindow(window)));
    EXPECT_EQ(view.loadedRequests.size(), before);
}

TEST_F(ShellSupervisionTest, UpdatesMayBePreparedOnlyWhileNoOtherFlowRuns) {
    controller = makeController();
    // True on a fresh controller; each of the three flows below turns it false on its own.
    EXPECT_TRUE(controller->canPrepareUpdate());
    controller->startupInFlight = true;
    EXPECT_FALSE(controller->canPrepareUpdate());
    controller->startupInFlight = false;
    controller->switchingConnection = true;
    EXPECT_FALSE(controller->canPrepareUpdate());
    controller->switchingConnection = false;
    controller->updatePhase = UpdatePhase::ready;
    EXPECT_FALSE(controller->canPrepareUpdate());
}

TEST_F(ShellSupervisionTest, StopHookWaitsAtMostThirtyFiveSecondsForAStartInProgress) {
    launchSupervised();
    auto hooks = controller->makeUpdateHooks();
    // With startInFlight held, stop waits between 35 and 36 seconds of loop time, then fails in
    // the update error domain. The stop request stays set.
    controller->engineManager->startInFlight = true;
    std::optional<std::string> failure;
    const Duration began = loop.uptime();
    ASSERT_TRUE(runToEnd([](UpdateHooks& h, std::optional<std::string>& out) -> Task<void> {
        try {
            co_await h.stop();
        } catch (const Error& error) {
            out = error.localizedDescription();
            EXPECT_EQ(error.domain(), kUpdateErrorDomain);
        }
    }(hooks, failure)));
    EXPECT_EQ(failure, "A local Engine start is still in progress.");
    EXPECT_GE(loop.uptime() - began, 35s);
    EXPECT_LT(loop.uptime() - began, 36s);
    EXPECT_TRUE(controller->engineManager->lifecycleStopRequested);

    // A start that ends in time lets the stop go on.
    controller->engineManager->startInFlight = true;
    // A posted task clears the flag on the first turn of the loop, so the second stop completes
    // without failure.
    loop.post([this] { controller->engineManager->startInFlight = false; });
    failure.reset();
    ASSERT_TRUE(runToEnd([](UpdateHooks& h, std::optional<std::string>& out) -> Task<void> {
        try {
            co_await h.stop();
        } catch (const Error& error) {
            out = error.localizedDescription();
        }
    }(hooks, failure)));
    EXPECT_FALSE(failure);
}

TEST_F(ShellSupervisionTest, SuspendStopsSupervisionAndShowsTheUpgradeSplashReleaseBringsBothBack) {
    launchSupervised();
    auto hooks = controller->makeUpdateHooks();
    auto window = controller->windows.at(0);
    // Suspend removes the supervisor, requests a stop, and shows the upgrade splash in the window.
    hooks.suspend();
    EXPECT_FALSE(controller->processSupervisor);
    EXPECT_TRUE(controller->engineManager->lifecycleStopRequested);
    ASSERT_TRUE(controller->startupPresentation);
    EXPECT_EQ(controller->startupPresentation->mode, StartupPresentation::Mode::upgrade);
    EXPECT_TRUE(showedSplash(*window));

    engine.alive = false;
    advance(10s);
    // With supervision gone, the dead Engine draws no tick for ten seconds.
    EXPECT_FALSE(log.contains(kAbsent));

    // Release clears the stop request and the presentation and reloads the window. Supervision
    // returns, so the next interval sees the dead Engine.
    hooks.release();
    EXPECT_FALSE(controller->engineManager->lifecycleStopRequested);
    EXPECT_FALSE(controller->startupPresentation);
    EXPECT_EQ(lastLoadedURL(*window), FakeLocalEngine::kURL);
    advance(5s);
    EXPECT_TRUE(log.contains(kAbsent));
}

TEST_F(ShellSupervisionTest, ResumeRestartsTheEngineOrFailsWithTheRestartText) {
    struct Row {
        bool ready;
        std::optional<std::string> failure;
    };
    // Ready: no failure. Not ready: the restart text.
    const Row rows[] = {{true, std::nullopt}, {false, localizedText(TextTable::shell, 23)}};
    for (const auto& row : rows) {
        engine.alive = false;
        engine.ready = row.ready;
        engine.toolRuns.clear();
        controller = makeController();
        // Resume starts the tool once even with a stop requested. Only a ready Engine leaves it
        // managed and supervised.
        controller->engineManager->lifecycleStopRequested = true;
        auto hooks = controller->makeUpdateHooks();
        std::optional<std::string> failure;
        ASSERT_TRUE(runToEnd([](UpdateHooks& h, std::optional<std::string>& out) -> Task<void> {
            try {
                co_await h.resume();
            } catch (const Error& error) {
                out = error.localizedDescription();
            }
        }(hooks, failure)));
        EXPECT_EQ(failure, row.failure);
        EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}}));
        EXPECT_EQ(controller->managesLocalEngine, row.ready);
        EXPECT_EQ(static_cast<bool>(controller->processSupervisor), row.ready);
    }
}

TEST_F(ShellSupervisionTest, AQuitWithoutAskingDuringAnUpdateKeepsItsResumeFromStartingTheEngine) {
    controller = makeController();
    controller->engineManager->lifecycleStopRequested = true;
    auto hooks = controller->makeUpdateHooks();
    // The quit comes before the resume, and the resume afterwards starts nothing and leaves no
    // supervisor.
    controller->quitWithoutAsking();
    loop.runUntilIdle();
    ASSERT_TRUE(controller->quitConfirmed);
    engine.toolRuns.clear();

    // The update is abandoned as the application ends: its recovery resumes, and must not
    // leave an Engine running behind the quit.
    ASSERT_TRUE(runToEnd(hooks.resume()));
    EXPECT_TRUE(engine.toolRuns.empty());
    EXPECT_FALSE(controller->processSupervisor);
}

TEST_F(ShellSupervisionTest, IsLocalRunningTrustsTheManagedEngineElseLooksForProcesses) {
    controller = makeController();
    auto hooks = controller->makeUpdateHooks();
    std::optional<bool> running;
    // With managesLocalEngine false and no live Engine it answers false; once that flag is set it
    // answers true.
    auto ask = [](UpdateHooks& h, std::optional<bool>& out) -> Task<void> { out = co_await h.isLocalRunning(); };
    ASSERT_TRUE(runToEnd(ask(hooks, running)));
    EXPECT_EQ(running, false);
    controller->managesLocalEngine = true;
    ASSERT_TRUE(runToEnd(ask(hooks, running)));
    EXPECT_EQ(running, true);
}

}  // namespace
