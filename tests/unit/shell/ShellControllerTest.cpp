/*
 * Tests how ShellController picks a window's connection, chooses the current window, shares and
 * updates the startup splash, and reports startup failures as recovery views or sheets. Each test
 * starts from the controller that the fixture constructor builds, drives it through window
 * actions, menu actions and coroutine flows, and moves the virtual loop with runUntilIdle, settle
 * or runToEnd. Holding the fake engine's work queue pauses a flow at its liveness check, so a test
 * can change windows in the middle of a flow. Tests that replace a fixture hook such as the
 * handshake or the bridge factory call makeController again, so the new controller is built with
 * that hook.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

class ShellControllerTest : public ShellTest {
protected:
    // The controller exists before each test body runs and starts with no windows.
    ShellControllerTest() { controller = makeController(); }

    // Reads the connection the window's engine context is bound to; a local window has none and
    // yields nullopt.
    static std::optional<std::string> connectionID(const MainWindow& window) {
        const auto& connection = window.engineContext.connection();
        return connection ? std::optional(connection->id) : std::nullopt;
    }
};

// Each case sets the default, opens a window, checks it and closes it again, so every case opens a
// first window.
TEST_F(ShellControllerTest, FirstWindowTakesTheDefaultConnectionOnlyWhenItIsSaved) {
    auto saved = addConnection("office");
    // One row per default: the default ID to store and the connection the first window should end
    // up bound to.
    struct Case {
        std::optional<std::string> defaultID;
        std::optional<std::string> expected;
    };
    // The rows: no default gives a local window; an ID no saved connection has also gives a local
    // window; only the saved connection's ID is taken.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {makeUuidString(), std::nullopt},  // names no saved connection: local
        {saved.id, saved.id},
    };
    for (const auto& c : cases) {
        // Writes the store's state directly, so the default can name an ID that was never
        // upserted.
        connections.state().defaultID = c.defaultID;
        auto window = controller->openWindow(false, false);
        EXPECT_EQ(connectionID(*window), c.expected) << c.defaultID.value_or("<none>");
        // The browser is enabled exactly when the window is local.
        EXPECT_EQ(window->browserEnabled, !c.expected.has_value());
        native(*window).close();
        // An empty window list here makes the next row's window a first window again.
        ASSERT_TRUE(controller->windows.empty());
    }
}

TEST_F(ShellControllerTest, NewWindowInheritsTheCurrentWindowsConnectionElseTheDefault) {
    auto office = addConnection("office", true);
    auto lab = addConnection("lab");
    auto first = controller->openWindow(false, false);
    ASSERT_EQ(connectionID(*first), office.id);

    // Rebinding the only window to lab makes lab the current window's connection, and the next
    // window inherits it instead of the default, office.
    first->loadConnection(lab, FakeLocalEngine::kURL, false, false);
    auto second = controller->openWindow(false, false);
    EXPECT_EQ(connectionID(*second), lab.id);

    // A local current window passes on "local", not the default connection.
    second->loadConnection(std::nullopt, FakeLocalEngine::kURL, true, false);
    // The last opened window, now local, is current, so the third window is local too.
    auto third = controller->openWindow(false, false);
    EXPECT_EQ(connectionID(*third), std::nullopt);

    for (const auto& window : {first, second, third}) native(*window).close();
    ASSERT_TRUE(controller->windows.empty());
    // With every window closed, nothing can be inherited and the default, office, applies again.
    EXPECT_EQ(connectionID(*controller->openWindow(false, false)), office.id);
}

TEST_F(ShellControllerTest, NewCompactWindowTwiceBringsTheExistingOneForward) {
    // With the engine alive and ready and the controller managing it, the compact window gets the
    // local engine URL with a compact-chat path.
    engine.alive = engine.ready = true;
    controller->managesLocalEngine = true;
    auto regular = controller->openWindow(false, false);
    controller->menuNewCompactChat();
    // The menu action finishes on the loop, so the loop must run before the windows are counted.
    loop.runUntilIdle();
    ASSERT_EQ(controller->windows.size(), 2u);
    auto compact = controller->windows.back();
    ASSERT_TRUE(compact->compact);
    EXPECT_TRUE(lastLoadedURL(*compact).starts_with(FakeLocalEngine::kURL));
    EXPECT_TRUE(lastLoadedURL(*compact).ends_with("compact-chat"));

    // Making the regular window key forces the second request to bring the compact window forward.
    native(*regular).becomeKey();
    const int activations = application.activateCount;
    // Baselines show that the second request activates the application exactly once and sends no
    // new load.
    const auto requests = web(*compact).loadedRequests.size();
    controller->menuNewCompactChat();
    loop.runUntilIdle();
    EXPECT_EQ(controller->windows.size(), 2u);
    EXPECT_EQ(application.createdWindows().size(), 2u);
    EXPECT_TRUE(native(*compact).isKeyWindow());
    EXPECT_EQ(application.activateCount, activations + 1);
    EXPECT_EQ(web(*compact).loadedRequests.size(), requests);  // brought forward, not reloaded

    // A regular window is never reused for a compact request.
    native(*compact).close();
    controller->menuNewCompactChat();
    loop.runUntilIdle();
    // After the compact window closes, a new compact window opens, so the count returns to 2 and
    // the regular window is not reused.
    EXPECT_EQ(controller->windows.size(), 2u);
    EXPECT_TRUE(controller->windows.back()->compact);
}

TEST_F(ShellControllerTest, WindowOpenedDuringLocalStartupSharesTheSplashAndGetsTheEnginePageWithTheFirst) {
    auto lab = addConnection("lab");
    auto first = controller->openWindow(false, false);
    auto remote = controller->openWindow(false, false);
    remote->loadConnection(lab, FakeLocalEngine::kURL, false, false);
    native(*first).becomeKey();

    // A first-install presentation in its installing phase; the since value is only compared,
    // never read as a date.
    StartupPresentation presentation;
    presentation.mode = StartupPresentation::Mode::firstInstall;
    presentation.phase = StartupPhase::installing;
    presentation.since = 1'800'000'000;
    controller->setStartupPresentation(presentation);
    // Only the local window shows the splash; the window bound to lab does not.
    EXPECT_TRUE(first->splashVisible);
    EXPECT_FALSE(remote->splashVisible);

    // The key window is local, so the new window inherits "local" and joins the running startup's
    // splash.
    controller->menuNewWindow();
    loop.runUntilIdle();
    ASSERT_EQ(controller->windows.size(), 3u);
    auto second = controller->windows.back();
    EXPECT_EQ(connectionID(*second), std::nullopt);
    EXPECT_TRUE(second->splashVisible);
    // The snapshot is built from the presentation in the "en" language, the same one the first
    // window holds.
    EXPECT_EQ(second->startupSnapshot, makeSnapshot(presentation, "en"));
    EXPECT_EQ(second->startupSnapshot, first->startupSnapshot);
    // The running startup loads it; the window does not connect by itself.
    EXPECT_TRUE(engine.launcher->launches.empty());
    EXPECT_EQ(lastLoadedURL(*second), "");

    // Reloading ends the presentation, moves the local windows' snapshot step to opening and loads
    // the engine URL into them, leaving the remote window alone.
    controller->reloadLocalWindows();
    EXPECT_FALSE(controller->startupPresentation);
    auto opening = presentation;
    opening.phase = StartupPhase::opening;
    for (const auto& window : {first, second}) {
        EXPECT_EQ(window->startupSnapshot.step, makeSnapshot(opening, "en").step);
        EXPECT_EQ(lastLoadedURL(*window), FakeLocalEngine::kURL);
        EXPECT_FALSE(window->splashVisible);
    }
    EXPECT_EQ(lastLoadedURL(*remote), "");
}

// Since is the wall-clock time a phase began: it stays on a repeated phase and is renewed on a
// change.
TEST_F(ShellControllerTest, StartupPhaseKeepsSinceWhileThePhaseStaysAndRenewsItOnChange) {
    auto window = controller->openWindow(false, false);
    controller->setStartupPhase(StartupPhase::starting);
    ASSERT_TRUE(controller->startupPresentation);
    const double began = loop.wallClock();
    EXPECT_EQ(*controller->startupPresentation,
              (StartupPresentation{StartupPresentation::Mode::normal, StartupPhase::starting, began, false, false, ""}));

    loop.advance(5s);
    controller->setStartupPhase(StartupPhase::starting);
    EXPECT_EQ(controller->startupPresentation->since, began);
    loop.advance(5s);
    controller->setStartupPhase(StartupPhase::opening);
    // Two 5 s advances pass before the phase changes, so since is began + 10.
    EXPECT_EQ(controller->startupPresentation->since, began + 10);
    EXPECT_EQ(window->startupSnapshot, makeSnapshot(*controller->startupPresentation, "en"));

    // Everything else of an existing presentation stays.
    StartupPresentation upgrade{StartupPresentation::Mode::upgrade, StartupPhase::installing, 5, true, true, ""};
    controller->setStartupPresentation(upgrade);
    controller->setStartupPhase(StartupPhase::installing);
    EXPECT_EQ(*controller->startupPresentation, upgrade);
    controller->setStartupPhase(StartupPhase::components);
    upgrade.phase = StartupPhase::components;
    upgrade.since = loop.wallClock();
    EXPECT_EQ(*controller->startupPresentation, upgrade);
}

TEST_F(ShellControllerTest, StartupFailureWithALocalWindowShowsOnlyInItsRecoveryView) {
    auto lab = addConnection("lab");
    auto local = controller->openWindow(false, false);
    auto remote = controller->openWindow(false, false);
    remote->loadConnection(lab, FakeLocalEngine::kURL, false, false);
    // Starting a phase creates the presentation that the failure must end.
    controller->setStartupPhase(StartupPhase::starting);

    struct Case {
        std::string message;
        bool incompatible;
        std::vector<std::string> shown;  // the recovery view's title and message
    };
    const Case cases[] = {
        {"The tool failed.", false, {"Couldn't start Pellora", "The tool failed."}},
        // An incompatible Engine keeps its own explanation.
        {localizedText(TextTable::connection, 11), true,
         {"Temporarily unable to connect to Pellora", "Could not connect"}},
    };
    for (const auto& [message, incompatible, shown] : cases) {
        // The same title key is passed in both rows; the row's message decides what the view
        // shows.
        controller->showStartupFailure(TextKey{TextTable::shell, 20}, message);
        EXPECT_FALSE(controller->startupPresentation);
        ASSERT_TRUE(local->recoveryView) << message;
        const auto texts = visibleTexts(*local->recoveryView);
        // Elements 1 and 2 of the view's visible texts are its title and message.
        EXPECT_EQ(std::vector(texts.begin() + 1, texts.begin() + 3), shown) << message;
        EXPECT_EQ(local->recoveryIncompatible, incompatible) << message;
        EXPECT_FALSE(local->recoverySecureConnectionFailure);
        EXPECT_FALSE(local->recoveryConnecting);
        EXPECT_FALSE(remote->recoveryView);
        // A local window shows the failure, so no sheet is raised and the remote window is left
        // alone.
        EXPECT_TRUE(alerts.shown.empty());
    }
}

TEST_F(ShellControllerTest, StartupFailureWithOnlyRemoteWindowsShowsOneSheetOnTheCurrentWindow) {
    // A saved default makes both windows remote, so no recovery view can show the failure.
    addConnection("lab", true);
    auto first = controller->openWindow(false, false);
    auto second = controller->openWindow(false, false);
    native(*first).becomeKey();
    controller->setStartupPhase(StartupPhase::starting);

    controller->showStartupFailure(TextKey{TextTable::shell, 20}, "The tool failed.");
    EXPECT_FALSE(controller->startupPresentation);
    ASSERT_EQ(alerts.shown.size(), 1u);
    const auto& shown = alerts.shown[0];
    // The sheet is attached to the key window, first, rather than to the last opened window.
    EXPECT_EQ(shown.window, first->window.get());
    EXPECT_EQ(shown.alert.messageText, "Couldn't start Pellora");
    EXPECT_EQ(shown.alert.informativeText, "The tool failed.");
    EXPECT_EQ(shown.alert.buttons, (std::vector<std::string>{"OK"}));
    // The sheet has only an OK button and no completion handler.
    EXPECT_FALSE(shown.completion);
    EXPECT_FALSE(first->recoveryView);
    EXPECT_FALSE(second->recoveryView);

    // The current window already shows a sheet: nothing is stacked on it.
    controller->showStartupFailure(TextKey{TextTable::shell, 21}, "Timed out.");
    EXPECT_EQ(alerts.shown.size(), 1u);
    // No window at all: nothing to attach to.
    native(*first).close();
    native(*second).close();
    // With every window closed there is nothing to attach a sheet to, so the count stays 1.
    controller->showStartupFailure(TextKey{TextTable::shell, 20}, "The tool failed.");
    EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(ShellControllerTest, CurrentWindowPrefersKeyThenLastActiveThenFrontMostThenLastOpened) {
    EXPECT_EQ(controller->currentWindow(), nullptr);
    auto w1 = controller->openWindow(false, false);
    auto w2 = controller->openWindow(false, false);
    auto w3 = controller->openWindow(false, false);
    // No window is key yet, so the last opened one, w3, is current.
    EXPECT_EQ(controller->currentWindow(), w3);
    native(*w1).becomeKey();
    EXPECT_EQ(controller->currentWindow(), w1);

    // A window that is no Engine window takes the key (and main) role.
    auto panel = application.createWindow(WindowOptions{});
    panel->makeKeyAndOrderFrontRegardless();
    EXPECT_EQ(controller->currentWindow(), w1);  // the last window that became key
    // Setting the last active window by hand ranks it above the key history.
    controller->lastActiveWindow = w2;
    EXPECT_EQ(controller->currentWindow(), w2);

    // The last active window is gone: the front-most Engine window, not the last opened.
    native(*w2).close();
    // Once w2 is closed, ordering w1 to the front makes it current even though w3 was opened last.
    application.orderFront(&native(*w1));
    ASSERT_EQ(controller->windows.back(), w3);
    EXPECT_EQ(controller->currentWindow(), w1);

    // None ordered in (hidden): the last opened.
    native(*w1).visible = false;
    native(*w3).visible = false;
    EXPECT_EQ(controller->currentWindow(), w3);

    native(*w1).close();
    native(*w3).close();
    EXPECT_EQ(controller->currentWindow(), nullptr);
}

// The connections panel's target is held weakly: closing another window keeps it, closing the
// target clears it.
TEST_F(ShellControllerTest, ClosingAWindowRemovesItAndReleasesTheConnectionsPanelTarget) {
    auto a = controller->openWindow(false, false);
    auto b = controller->openWindow(false, false);
    auto c = controller->openWindow(false, false);
    b->showConnections();
    ASSERT_EQ(controller->connectionTarget.lock(), b);

    native(*a).close();
    EXPECT_EQ(controller->windows, (std::vector{b, c}));
    EXPECT_EQ(controller->connectionTarget.lock(), b);
    native(*b).close();
    EXPECT_EQ(controller->windows, (std::vector{c}));
    EXPECT_EQ(controller->connectionTarget.lock(), nullptr);
    // A closed window is no longer current, even with its own current revision.
    EXPECT_FALSE(controller->isWindowCurrent(b, b->engineContext.revision()));
    EXPECT_TRUE(controller->isWindowCurrent(c, c->engineContext.revision()));
}

TEST_F(ShellControllerTest, ConnectWindowLeavesAWindowReboundOrClosedWhileTheLivenessCheckRuns) {
    enum class Change { rebound, closed, none };
    engine.ready = true;
    for (Change change : {Change::rebound, Change::closed, Change::none}) {
        // A fresh controller per change, so managesLocalEngine and the window list carry nothing
        // over from an earlier change.
        controller = makeController();
        auto window = controller->openWindow(false, false);
        engine.queue->hold = true;
        auto done = std::make_shared<bool>(false);
        // The shared pointers are coroutine parameters, not lambda captures, so they live in the
        // coroutine frame after the lambda temporary is gone.
        spawn([](std::shared_ptr<ShellController> shell, std::shared_ptr<MainWindow> target,
                 std::shared_ptr<bool> flag) -> Task<void> {
            co_await shell->connectWindow(target);
            *flag = true;
        }(controller, window, done));
        loop.runUntilIdle();
        // The held queue stops connectWindow at its liveness check, where the window is changed.
        ASSERT_EQ(engine.queue->pending.size(), 1u);

        if (change == Change::rebound) window->loadConnection(std::nullopt, FakeLocalEngine::kURL, true, false);
        if (change == Change::closed) native(*window).close();
        engine.queue->release();
        ASSERT_TRUE(settle([&] { return *done; }));

        const bool connected = change == Change::none;
        EXPECT_EQ(controller->managesLocalEngine, connected) << static_cast<int>(change);
        // The engine is ready but not alive, so only the unchanged window runs the tool's start,
        // once.
        EXPECT_EQ(engine.toolRuns.size(), connected ? 1u : 0u);
        EXPECT_EQ(lastLoadedURL(*window), connected ? FakeLocalEngine::kURL : "");
        EXPECT_FALSE(controller->startupInFlight);
    }
}

TEST_F(ShellControllerTest, StartupAdoptsAnEngineAlreadyRunningWithoutAnyPresentation) {
    engine.alive = engine.ready = true;
    std::vector<bool> presentationSeen;
    // Replaces the fixture's observer so each status also records whether a presentation existed
    // at that moment.
    controller->statusObserver = [&](ShellStatus status) {
        statuses.push_back(status);
        presentationSeen.push_back(controller->startupPresentation.has_value());
    };
    ASSERT_TRUE(runToEnd(controller->runStartup()));

    ASSERT_EQ(controller->windows.size(), 1u);
    const auto& window = *controller->windows.front();
    EXPECT_EQ(statuses, (std::vector{ShellStatus::running}));
    // A running engine is adopted with a single running status and no presentation, splash or tool
    // run.
    EXPECT_EQ(presentationSeen, (std::vector{false}));
    EXPECT_TRUE(controller->managesLocalEngine);
    EXPECT_FALSE(controller->startupInFlight);
    EXPECT_FALSE(controller->startupPresentation);
    EXPECT_EQ(lastLoadedURL(window), FakeLocalEngine::kURL);
    EXPECT_FALSE(showedSplash(window));
    EXPECT_TRUE(engine.toolRuns.empty());
}

TEST_F(ShellControllerTest, StartupStartsAStoppedEngineBehindTheSplash) {
    // The engine is stopped but its liveness URL answers, so the tool's start brings it up behind
    // the splash.
    engine.ready = true;
    ASSERT_TRUE(runToEnd(controller->runStartup()));

    const auto& window = *controller->windows.at(0);
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}}));
    EXPECT_EQ(statuses, (std::vector{ShellStatus::running}));
    EXPECT_TRUE(showedSplash(window));
    // Only the step is compared, since the since value depends on the clock.
    EXPECT_EQ(window.startupSnapshot.step,
              makeSnapshot(StartupPresentation{StartupPresentation::Mode::normal, StartupPhase::opening, 0, false,
                                               false, ""},
                           "en")
                  .step);
    EXPECT_EQ(lastLoadedURL(window), FakeLocalEngine::kURL);
    EXPECT_FALSE(controller->startupPresentation);
}

TEST_F(ShellControllerTest, EngineStartFailureIsLoggedAndReported) {
    engine.startScript.status = 1;
    engine.startScript.standardError = "port taken";
    // The reported error joins the exit code and the tool's standard error.
    const std::string error = "CLI exited with code 1. port taken";

    // A local window reports it in its recovery view.
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    EXPECT_TRUE(log.contains("[shell] Failed to start engine: " + error));
    EXPECT_EQ(statuses.back(), ShellStatus::error);
    EXPECT_TRUE(controller->managesLocalEngine);
    EXPECT_FALSE(controller->startupPresentation);
    EXPECT_TRUE(controller->windows.at(0)->recoveryView);
    EXPECT_TRUE(alerts.shown.empty());

    // Only a remote window: the failure comes as a sheet.
    native(*controller->windows.at(0)).close();
    addConnection("lab", true);
    controller->openWindow(false, false);
    ASSERT_TRUE(runToEnd(controller->openLocalEngine()));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Couldn't start Pellora");
    EXPECT_EQ(alerts.shown[0].alert.informativeText, error);
}

TEST_F(ShellControllerTest, EngineNotReadyWithinThirtySecondsIsAnError) {
    // Liveness always fails here, so startup gives up after at least 30 s and less than 32 s of
    // virtual uptime.
    const auto started = loop.uptime();
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    EXPECT_GE(loop.uptime() - started, 30s);
    EXPECT_LT(loop.uptime() - started, 32s);
    EXPECT_EQ(statuses.back(), ShellStatus::error);
    EXPECT_TRUE(controller->windows.at(0)->recoveryView);
    EXPECT_FALSE(controller->startupPresentation);
}

}  // namespace

namespace {

// A handshake that never answers within a test: it waits (cancellably) for an hour.
Task<DesktopHandshake> slowHandshake(const std::string&) {
    co_await sleepFor(std::chrono::hours(1));
    co_return DesktopHandshake{};
}

TEST_F(ShellControllerTest, StartupGuardsRefuseASecondStartAndRecoveryWhileAFlowRuns) {
    engine.ready = true;
    engine.queue->hold = true;  // the startup stops at its first liveness check
    auto window = controller->openWindow(false, false);
    spawn(controller->startLocalEngine());
    loop.runUntilIdle();
    ASSERT_TRUE(controller->startupInFlight);
    ASSERT_EQ(engine.queue->pending.size(), 1u);

    // A second start and a window recovery do nothing while the startup runs.
    ASSERT_TRUE(runToEnd(controller->startLocalEngine()));
    ASSERT_TRUE(runToEnd(controller->recoverWindow(window)));
    EXPECT_EQ(engine.queue->pending.size(), 1u);
    EXPECT_TRUE(engine.toolRuns.empty());

    engine.queue->release();
    // Releasing the held check lets the first start finish with its single tool run.
    ASSERT_TRUE(settle([&] { return !controller->startupInFlight; }));
    EXPECT_EQ(engine.toolRuns.size(), 1u);
    EXPECT_EQ(lastLoadedURL(*window), FakeLocalEngine::kURL);

    // During a connection switch a recovery does nothing either.
    controller->switchingConnection = true;
    const auto requests = web(*window).loadedRequests.size();
    engine.queue->hold = true;
    ASSERT_TRUE(runToEnd(controller->recoverWindow(window)));
    EXPECT_TRUE(engine.queue->pending.empty());
    EXPECT_EQ(web(*window).loadedRequests.size(), requests);
}

TEST_F(ShellControllerTest, AStartupThatThrowsShowsTheFailureWithItsRetry) {
    // The Engine's tool starts it, then the liveness check itself fails with an exception.
    engine.http->respond = [](const HttpRequest&) -> HttpResult { throw std::runtime_error("broken client"); };
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    auto window = controller->windows.at(0);
    EXPECT_EQ(engine.toolRuns.size(), 1u);
    ASSERT_TRUE(window->recoveryView);
    ASSERT_TRUE(window->recoveryRetryButton);
    const auto texts = visibleTexts(*window->recoveryView);
    EXPECT_EQ(std::vector(texts.begin() + 1, texts.begin() + 3),
              (std::vector<std::string>{"Couldn't start Pellora", "broken client"}));
    EXPECT_EQ(statuses.back(), ShellStatus::error);
    EXPECT_TRUE(log.contains("[shell] Local Engine startup failed: broken client"));
    EXPECT_FALSE(controller->startupInFlight);
    EXPECT_FALSE(controller->startupPresentation);

    // Its retry runs the startup again.
    engine.alive = false;
    engine.http->respond = [](const HttpRequest&) { return FakeHttpClient::status(200); };
    dynamic_cast<FakeButton&>(*window->recoveryRetryButton).press();
    ASSERT_TRUE(settle([&] { return lastLoadedURL(*window) == FakeLocalEngine::kURL; }));
    EXPECT_EQ(engine.toolRuns.size(), 2u);
    EXPECT_EQ(statuses.back(), ShellStatus::running);
}

TEST_F(ShellControllerTest, ClosingTheWindowWhoseRetryRunsTheStartupLeavesTheStartupToTheOthers) {
    // Liveness never answers by default, so the first startup ends in the failure view.
    ASSERT_TRUE(runToEnd(controller->runStartup()));  // the Engine never answers: the failure view
    auto retrying = controller->windows.at(0);
    auto other = controller->openWindow(false, false);
    engine.alive = false;
    // The retry starts the engine again, and the other local window shows the splash while
    // readiness is awaited.
    retrying->retryConnection();
    ASSERT_TRUE(settle([&] { return engine.toolRuns.size() == 2; }));  // started; readiness awaited
    ASSERT_TRUE(controller->startupInFlight);
    ASSERT_TRUE(showedSplash(*other));

    // Closing the retrying window mid-startup does not stop the flow; the remaining window gets
    // the engine URL.
    native(*retrying).close();
    engine.ready = true;
    ASSERT_TRUE(settle([&] { return !controller->startupInFlight; }));
    EXPECT_EQ(lastLoadedURL(*other), FakeLocalEngine::kURL);
    EXPECT_EQ(statuses.back(), ShellStatus::running);
    EXPECT_TRUE(controller->processSupervisor);
}

TEST_F(ShellControllerTest, WaitingTasksHoldNeitherTheControllerNorAClosedWindow) {
    // Set before makeController so the new controller is built with the hour-long handshake.
    handshake = slowHandshake;
    addConnection("lab", true);
    controller = makeController();

    // A window whose handshake waits is released when it closes.
    auto window = controller->openWindow(true, false);
    loop.runUntilIdle();
    ASSERT_TRUE(window->splashVisible);
    std::weak_ptr<MainWindow> closedWindow = window;
    native(*window).close();
    // Dropping the test's pointer must free the window, so no waiting task holds a strong
    // reference to it.
    window.reset();
    EXPECT_TRUE(closedWindow.expired());
    // Moving past the hour lets the handshake return with no window left to receive its answer.
    loop.advance(std::chrono::hours(2));  // its handshake answers into nothing

    // The controller goes while its startup waits for a handshake: nothing keeps it alive,
    // and the waiting work ends with it.
    controller->startShell();
    loop.runUntilIdle();
    ASSERT_EQ(controller->windows.size(), 1u);
    std::weak_ptr<ShellController> gone = controller;
    controller.reset();
    // The controller is freed while its startup still waits, so the waiting work does not own it.
    EXPECT_TRUE(gone.expired());
    loop.advance(std::chrono::hours(2));
}

}  // namespace

namespace {

// Every call does nothing and there is no host view, so the factory can hand out a bridge that
// records nothing.
class NullBrowserBridge final : public BrowserBridge {
public:
    void setAllowedOrigin(const std::string&) override {}
    void resetDocumentState() override {}
    void setAllSurfacesVisible(bool) override {}
    void invalidate() override {}
    std::shared_ptr<View> hostView() const override { return nullptr; }
};

TEST_F(ShellControllerTest, TheBrowserBridgeOfALocalWindowKnowsTheEngineInstallation) {
    std::vector<BrowserBridgeRequest> requests;
    // The factory records each request it gets so the test can check the one made for the window.
    bridges.makeBrowserBridge = [&](const std::shared_ptr<WebView>&, const BrowserBridgeRequest& request) {
        requests.push_back(request);
        return std::make_shared<NullBrowserBridge>();
    };
    // Rebuilt so the controller uses the recording factory.
    controller = makeController();
    auto window = controller->openWindow(false, false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].browserWindowID, window->browserWindowID);
    // A local window asks without a connection ID but with the engine's install directory.
    EXPECT_EQ(requests[0].connectionID, std::nullopt);
    EXPECT_EQ(requests[0].installDir, engine.installDir);
}

}  // namespace
