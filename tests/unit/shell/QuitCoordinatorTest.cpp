/*
 * Tests the shell controller's quit flow against fake Engine, HTTP, alert and status bar services.
 * With a managed local Engine, a quit request asks for confirmation with a summary built from the
 * Engine's in-flight answer; a remote-only shell asks with another text and sends no request.
 * Confirming stops the local Engine through its tool, escalating when it survives, then removes
 * the status item and calls confirmTermination, while cancelling leaves supervision and the status
 * item untouched. Requests made while startup, a connection switch, a non-idle update phase or an
 * uninstall runs are dropped. launch must run before quitUntilAsked.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "shell/QuitCoordinator.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

// Requests to this address get inFlightAnswer from the fake client.
constexpr const char* kInFlightURL = "http://localhost:9811/api/pellora/system/inflight";

class QuitTest : public ShellTest {
protected:
    QuitTest() {
        // Reads inFlightAnswer when each request arrives, so tests can change it between quits.
        // Every other request gets 200 while engine.ready holds and a connection failure
        // otherwise.
        engine.http->respond = [this](const HttpRequest& request) {
            if (request.url == kInFlightURL) return inFlightAnswer;
            return engine.ready ? FakeHttpClient::status(200) : FakeHttpClient::failure(-1004, "Could not connect");
        };
    }

    // A launched controller managing a running local Engine, supervised, with a status item;
    // quitting terminates through `terminations`.
    void launch(bool local = true) {
        // A remote-only launch has no live local Engine and adds a remote connection instead.
        engine.alive = engine.ready = local;
        if (!local) addConnection("remote", true);
        // Answers the handshake at once, so startup finishes without waiting on virtual time.
        handshake = [](const std::string&) -> Task<DesktopHandshake> {
            co_return DesktopHandshake{"pellora", "1.0", 1, {}};
        };
        controller = makeController();
        // Counts terminations instead of ending the process.
        controller->confirmTermination = [this] { ++terminations; };
        controller->startShell();
        // Startup is done only once it has no work in flight and a window exists.
        ASSERT_TRUE(settle([this] { return !controller->startupInFlight && !controller->windows.empty(); }));
        // Supervision applies only to a local Engine, so a remote launch has none.
        if (local) controller->startProcessSupervisor();
    }

    FakeStatusItem& item() { return *statusBar->items.at(0); }
    // Counts over the fake's whole request history, not just the latest quit.
    std::size_t inFlightRequests() {
        return std::count_if(engine.http->requests.begin(), engine.http->requests.end(),
                             [](const HttpRequest& r) { return r.url == kInFlightURL; });
    }
    // Requests a quit and runs until its confirmation shows; the alert's informative text.
    std::string quitUntilAsked() {
        // Compares against the earlier count so that a second quit's alert is told from the first.
        const auto before = alerts.shown.size();
        controller->requestQuit();
        EXPECT_TRUE(settle([&] { return alerts.shown.size() > before; }, 5s));
        // Returns an empty string when no alert was ever shown.
        return alerts.shown.empty() ? std::string() : alerts.shown.back().alert.informativeText;
    }

    // Zero sessions and zero works: the default confirmation carries no summary.
    HttpResult inFlightAnswer = FakeHttpClient::status(200, R"({"sessions_active":0,"works_in_progress":0})");
    int terminations = 0;
};

TEST_F(QuitTest, TheConfirmationReportsTheWorkInFlight) {
    // The confirmation text used while a local Engine is managed; each row adds its summary to it.
    const std::string local = localizedText(TextTable::connection, 17);
    const std::string tail = "\n\nThese will be interrupted.";
    struct Row {
        const char* body;
        std::string expected;
    };
    // Zero counts give the bare text. Each nonzero count adds one line, in the order sessions then
    // works, whatever the key order, and unknown keys are ignored.
    const Row rows[] = {
        {R"({"sessions_active":0,"works_in_progress":0})", local},
        {R"({"sessions_active":2,"works_in_progress":0})", local + "\n\nActive right now:\nRunning sessions: 2" + tail},
        {R"({"works_in_progress":3,"sessions_active":0,"extra":true})",
         local + "\n\nActive right now:\nWorks in progress: 3" + tail},
        {R"({"sessions_active":1,"works_in_progress":4})",
         local + "\n\nActive right now:\nRunning sessions: 1\nWorks in progress: 4" + tail},
    };
    launch();
    for (const auto& row : rows) {
        inFlightAnswer = FakeHttpClient::status(200, row.body);
        EXPECT_EQ(quitUntilAsked(), row.expected) << row.body;
        const auto& shown = alerts.shown.back();
        EXPECT_EQ(shown.alert.messageText, "Quit Pellora?");
        EXPECT_EQ(shown.alert.buttons, (std::vector<std::string>{"Quit Pellora", "Cancel"}));
        // Button 1 is Cancel, so every row ends without quitting and the next row can ask again.
        alerts.answer(1);
        loop.runUntilIdle();
    }
    const auto& request = engine.http->requests.back();
    EXPECT_EQ(request.url, kInFlightURL);
    // The in-flight request is limited to one second.
    EXPECT_EQ(request.requestTimeout, 1.0);
}

TEST_F(QuitTest, AnAnswerThatIsNotTheEnvelopeLeavesTheSummaryOut) {
    // Every answer drops the summary: an error status, a body that is not JSON, a missing key, a
    // string or fractional count, an array, a 3 << 20 = 3,145,728-character pad, or a transport
    // timeout. The confirmation still shows.
    const HttpResult answers[] = {
        FakeHttpClient::status(500, R"({"sessions_active":2,"works_in_progress":0})"),
        FakeHttpClient::status(200, "<html>not json</html>"),
        FakeHttpClient::status(200, R"({"sessions_active":2})"),
        FakeHttpClient::status(200, R"({"sessions_active":"2","works_in_progress":0})"),
        FakeHttpClient::status(200, R"({"sessions_active":2.5,"works_in_progress":0})"),
        FakeHttpClient::status(200, R"([2,0])"),
        FakeHttpClient::status(200, R"({"sessions_active":2,"works_in_progress":0,"pad":")" +
                                        std::string(3 << 20, 'x') + "\"}"),
        FakeHttpClient::failure(HttpTransportError::timedOut, "The request timed out."),
    };
    launch();
    for (const auto& answer : answers) {
        inFlightAnswer = answer;
        EXPECT_EQ(quitUntilAsked(), localizedText(TextTable::connection, 17));
        alerts.answer(1);
        loop.runUntilIdle();
    }
}

TEST_F(QuitTest, RemoteOnlyAsksWithoutARequestAndStopsNothing) {
    launch(false);
    ASSERT_FALSE(controller->managesLocalEngine);
    EXPECT_FALSE(sessionLogout->held);
    // Remote-only uses the other confirmation text and never asks the in-flight endpoint.
    EXPECT_EQ(quitUntilAsked(), localizedText(TextTable::connection, 16));
    EXPECT_EQ(inFlightRequests(), 0u);
    // Button 0 confirms; with no local Engine, nothing is stopped, and termination follows with
    // the status item removed.
    alerts.answer(0);
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 5s));
    EXPECT_TRUE(engine.toolRuns.empty());
    EXPECT_TRUE(item().removed);
}

TEST_F(QuitTest, CancelLeavesEverythingAndASecondQuitWhileAskingDoesNothing) {
    launch();
    const auto toolTip = item().toolTip;
    quitUntilAsked();
    // The status menu's quit and the shortcut while the alert is open.
    ASSERT_TRUE(item().choose("Quit Pellora"));
    controller->menuQuit();
    // Gives any pending work two virtual seconds to run before the alert count is checked.
    loop.advance(2s);
    loop.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 1u);
    // Update preparation is blocked while the confirmation is open and allowed again after
    // cancelling.
    EXPECT_FALSE(controller->canPrepareUpdate());

    alerts.answer(1);
    loop.runUntilIdle();
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(controller->_quitCoordinator->inFlight);
    EXPECT_TRUE(controller->canPrepareUpdate());
    EXPECT_EQ(item().toolTip, toolTip);
    EXPECT_FALSE(item().removed);
    EXPECT_TRUE(engine.toolRuns.empty());
    // After the cancel the supervisor still watches the Engine: a dead Engine is restarted by a
    // start run within five seconds.
    engine.alive = false;  // supervision still runs
    loop.advance(5s);
    loop.runUntilIdle();
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}}));

    // A cancelled quit does not block the next request, which shows a second alert.
    quitUntilAsked();
    EXPECT_EQ(alerts.shown.size(), 2u);
}

TEST_F(QuitTest, RequestsDuringAnotherFlowAreDropped) {
    launch();
    struct Row {
        bool startup, switching;
        UpdatePhase phase;
        bool uninstalling = false;
    };
    // Each row sets all four flags, so exactly one kind of busy flow is active per row.
    const Row rows[] = {{true, false, UpdatePhase::idle},
                        {false, true, UpdatePhase::idle},
                        {false, false, UpdatePhase::preparing},
                        {false, false, UpdatePhase::recovering},
                        {false, false, UpdatePhase::idle, true}};
    // A coordinator with empty ports exists only so its inFlight flag can be set.
    controller->_uninstallCoordinator = std::make_shared<UninstallCoordinator>(UninstallCoordinator::Ports{});
    for (const auto& row : rows) {
        controller->startupInFlight = row.startup;
        controller->switchingConnection = row.switching;
        controller->updatePhase = row.phase;
        controller->_uninstallCoordinator->inFlight = row.uninstalling;
        controller->requestQuit();
        loop.advance(2s);
        loop.runUntilIdle();
    }
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(inFlightRequests(), 0u);
}

TEST_F(QuitTest, ConfirmingStopsTheEngineInTiersThenRemovesTheItemAndTerminates) {
    launch();
    // Keeps the fake's own script and additionally marks the Engine dead as soon as the stop tool
    // runs.
    engine.launcher->respond = [this, previous = engine.launcher->respond](const LaunchSpec& spec) {
        auto script = previous(spec);
        if (spec.arguments == std::vector<std::string>{"stop"}) engine.alive = false;
        return script;
    };
    quitUntilAsked();
    alerts.answer(0);
    loop.runUntilIdle();
    // The supervisor is gone once the quit is confirmed, so it cannot restart the Engine being
    // stopped.
    EXPECT_FALSE(controller->processSupervisor);
    EXPECT_EQ(item().toolTip, "Pellora \u2014 shutting down\u2026");
    EXPECT_EQ(item().entries.at(*controller->trayController->statusLabelItem).title, "Pellora \u00b7 Starting\u2026");
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 60s));
    // Only the stop tool ran, and no restart happened during shutdown.
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"stop"}}));
    EXPECT_TRUE(item().removed);
    EXPECT_FALSE(controller->trayController->statusItem);
    // A successful stop never reaches the SIGKILL sweep.
    EXPECT_FALSE(log.contains("[shell] Engine still alive after stop() \u2014 attempting final Pellora-side SIGKILL sweep."));
}

TEST_F(QuitTest, AQuitWaitsForAStartInFlightAndThenStopsTheEngineItBrought) {
    launch();
    engine.alive = false;
    // Keeps the supervisor's restart in flight while the quit starts.
    engine.startScript.runsUntilKilled = true;  // the replacement's tool is still starting
    std::optional<bool> startInFlightAtStop;
    engine.launcher->respond = [this, &startInFlightAtStop, previous = engine.launcher->respond](const LaunchSpec& spec) {
        if (spec.arguments == std::vector<std::string>{"stop"}) {
            startInFlightAtStop = engine.manager->startInFlight;
            engine.alive = false;
        }
        return previous(spec);
    };
    // Five virtual seconds let the supervisor notice the dead Engine and begin its restart.
    loop.advance(5s);
    loop.runUntilIdle();
    ASSERT_TRUE(engine.manager->startInFlight);

    quitUntilAsked();
    alerts.answer(0);
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 120s));
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}, {"stop"}}));
    // The stop is issued only once the manager no longer has a start in flight, so the restarted
    // Engine is the one stopped.
    EXPECT_EQ(startInFlightAtStop, false);
}

TEST_F(QuitTest, AQuitStopsTheEngineARecoveryTookChargeOfWhileTheConfirmationWasOpen) {
    // The first installation failed: the local window offers its retry, and the controller
    // has not taken charge of a local Engine yet.
    std::filesystem::remove_all(engine.installDir);
    // Together with the removed install directory, this makes the first installation fail.
    engine.installerStatus = 3;
    controller = makeController();
    controller->confirmTermination = [this] { ++terminations; };
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    ASSERT_FALSE(controller->managesLocalEngine);
    auto window = controller->windows.at(0);
    ASSERT_TRUE(window->recoveryRetryButton);

    // Not yet managing a local Engine, the shell asks with the remote-only text.
    EXPECT_EQ(quitUntilAsked(), localizedText(TextTable::connection, 16));
    engine.installerStatus = 0;
    engine.ready = true;
    // The retry succeeds while the confirmation is still open and brings up a local Engine.
    dynamic_cast<FakeButton&>(*window->recoveryRetryButton).press();
    ASSERT_TRUE(settle([&] { return lastLoadedURL(*window) == FakeLocalEngine::kURL; }));
    ASSERT_TRUE(engine.alive);

    alerts.answer(0);
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 120s));
    // Confirming afterwards still stops the Engine the recovery started, so start is followed by
    // stop.
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}, {"stop"}}));
}

TEST_F(QuitTest, AnEngineThatSurvivesEverythingIsLoggedAndTheApplicationTerminatesAnyway) {
    // engine.alive is never cleared, so stop and the SIGKILL sweep both leave it running.
    launch();  // the fake server never goes away
    quitUntilAsked();
    alerts.answer(0);
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 120s));
    EXPECT_TRUE(log.contains("[shell] Engine still alive after stop() \u2014 attempting final Pellora-side SIGKILL sweep."));
    // After both escalation steps fail, the application still terminates and removes its status
    // item.
    EXPECT_TRUE(log.contains("[shell] Engine still alive after forceKillEverything \u2014 terminating app anyway."));
    EXPECT_TRUE(item().removed);
}

TEST_F(QuitTest, QuittingWithoutAskingSkipsOrClosesTheConfirmation) {
    launch();
    // Skips the confirmation and the in-flight request entirely; the first tool run is stop.
    controller->quitWithoutAsking();
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 120s));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(inFlightRequests(), 0u);
    EXPECT_EQ(engine.toolRuns.at(0), (std::vector<std::string>{"stop"}));

    // With the confirmation open: it closes, and the quit goes on as confirmed.
    terminations = 0;
    engine.toolRuns.clear();
    // Drops the first controller before launching a second one.
    controller = nullptr;
    launch();
    quitUntilAsked();
    controller->quitWithoutAsking();
    // The open confirmation is marked closed, and the quit goes on as if it had been confirmed.
    EXPECT_TRUE(*alerts.shown.back().closed);
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 120s));
    EXPECT_EQ(engine.toolRuns.at(0), (std::vector<std::string>{"stop"}));
}

TEST_F(QuitTest, ALogOutIsHeldOnlyWhileTheLocalEngineRuns) {
    launch();
    // Holding uses the same text as the local confirmation for its reason.
    EXPECT_TRUE(sessionLogout->held);
    EXPECT_EQ(sessionLogout->reason, localizedText(TextTable::connection, 17));
    // Starting (a replacement on its way, or one whose start failed) and failed: no Engine
    // runs, so nothing holds the session.
    const std::pair<ShellStatus, bool> cases[] = {
        {ShellStatus::starting, false}, {ShellStatus::running, true},
        {ShellStatus::error, false}, {ShellStatus::updateAvailable, true}};
    // Starting and error release the hold; running and updateAvailable keep it.
    for (auto [status, held] : cases) {
        controller->setStatus(status);
        EXPECT_EQ(sessionLogout->held, held) << static_cast<int>(status);
    }
    controller->setStatus(ShellStatus::running);

    // Confirming keeps it held until the Engine has stopped and the application ends.
    quitUntilAsked();
    alerts.answer(0);
    ASSERT_TRUE(settle([&] { return terminations == 1; }, 120s));
    // Still held when termination is called: the hold is not released during shutdown.
    EXPECT_TRUE(sessionLogout->held);
}

TEST_F(QuitTest, TheSummaryFollowsTheLanguageAndIsEmptyWithoutWork) {
    EXPECT_EQ(QuitCoordinator::inFlightSummary(0, 0, "en"), "");
    // A negative count is treated like zero and yields an empty summary.
    EXPECT_EQ(QuitCoordinator::inFlightSummary(-1, 0, "en"), "");
    // With 12 sessions and no works, the summary is a blank line, the heading text, the sessions
    // line with the seven-character %count% replaced by 12, a blank line and the closing text. No
    // works line appears.
    EXPECT_EQ(QuitCoordinator::inFlightSummary(12, 0, "de"),
              "\n\n" + localizedText(TextTable::shell, 28, "de") + "\n" + localizedText(TextTable::shell, 29, "de").replace(
                  localizedText(TextTable::shell, 29, "de").find("%count%"), 7, "12") +
                  "\n\n" + localizedText(TextTable::shell, 31, "de"));
}

}  // namespace
