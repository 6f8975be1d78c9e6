// Switching a window between Engines through the connections panel: which window the
// panel serves, the gates that refuse a switch, local and remote switches, renames and
// the panel's end with its window.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// Every remote request in these tests gets a 200 with this body, so a switch to a remote Engine
// receives a handshake.
constexpr const char* kHandshake =
    R"({"product":"pellora","version":"3","desktop_protocol":1,"capabilities":["browser.v1"]})";

class ConnectionSwitchingTest : public ShellTest {
protected:
    // The controller is built directly, with the local engine marked running and managed, so tests
    // begin without a launch flow.
    ConnectionSwitchingTest() {
        controller = makeController();
        engine.alive = engine.ready = true;
        controller->managesLocalEngine = true;
        remoteHttp->respond = [](const HttpRequest&) { return FakeHttpClient::status(200, kHandshake); };
    }

    std::shared_ptr<MainWindow> openLocal() {
        auto window = controller->openWindow(true, false);
        settle([&] { return !lastLoadedURL(*window).empty(); });
        return window;
    }
    void openPanelFor(const std::shared_ptr<MainWindow>& window) {
        controller->showConnectionsPanel(window);
        settle([&] { return connectionWindow->visible; });
    }
    // Drives connectTargetWindow to its end. The coroutine takes its arguments as parameters so
    // they live in its frame, and a run that ends without an answer counts as refused.
    bool switchTarget(std::optional<EngineConnection> connection, std::optional<DesktopHandshake> handshake) {
        std::optional<bool> answer;
        runToEnd([](ShellController& shell, std::optional<EngineConnection> to, std::optional<DesktopHandshake> h,
                    std::optional<bool>& out) -> Task<void> {
            out = co_await shell.connectTargetWindow(std::move(to), std::move(h));
        }(*controller, std::move(connection), std::move(handshake), answer));
        return answer.value_or(false);
    }
};

TEST_F(ConnectionSwitchingTest, TheMenuWithNoWindowOpensOneAndServesIt) {
    controller->menuEngineConnections();
    ASSERT_TRUE(settle([&] { return connectionWindow->visible; }));
    ASSERT_EQ(controller->windows.size(), 1u);
    EXPECT_EQ(controller->connectionTarget.lock(), controller->windows[0]);
    EXPECT_EQ(connectionWindow->content.rows.at(0).subtitle, localizedText(TextTable::connection, 19));
}

TEST_F(ConnectionSwitchingTest, AnIdlePanelFollowsAnotherWindowAndABusyOneIsOnlyRaised) {
    auto a = openLocal();
    auto b = openLocal();
    openPanelFor(a);
    openPanelFor(b);
    // While idle, the panel moves to whichever window asked last.
    EXPECT_EQ(controller->connectionTarget.lock(), b);

    controller->connectionsPanel->addConnection();  // the editor counts as busy
    const int raised = connectionWindow->frontCount;
    controller->showConnectionsPanel(a);
    // An always-false predicate just runs the loop for 50ms, giving a wrong retarget time to show
    // up.
    settle([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(controller->connectionTarget.lock(), b);
    // A busy panel keeps its target and its editor and is only brought to the front once more.
    EXPECT_EQ(connectionWindow->frontCount, raised + 1);
    EXPECT_TRUE(connectionWindow->content.editor);
}

TEST_F(ConnectionSwitchingTest, SwitchingOneWindowToARemoteEngineLeavesTheOthersAlone) {
    auto a = openLocal();
    auto b = openLocal();
    // Earlier statuses are cleared, so the final check sees only what this switch records.
    statuses.clear();
    // b's revision is saved to show the switch never touched the other window's engine context.
    const auto bRevision = b->engineContext.revision();
    const auto office = EngineConnection{makeUuidString(), "Office", "https://office.example", std::nullopt};
    connections.upsert(office);
    openPanelFor(a);
    // Office is the only stored connection, and it is chosen as row 1 of the panel.
    connectionWindow->delegate().selectConnection(1);
    ASSERT_TRUE(settle([&] { return a->engineContext.connection().has_value(); }));
    settle([&] { return !connectionWindow->visible; });

    EXPECT_EQ(a->engineContext.connection()->id, office.id);
    EXPECT_TRUE(a->browserEnabled);
    EXPECT_TRUE(lastLoadedURL(*a).starts_with("https://office.example"));
    EXPECT_EQ(native(*a).title(), "Pellora - Office");
    EXPECT_EQ(native(*a).backgroundColor(), titlebarTint(EngineConnectionColor::blue));
    EXPECT_FALSE(connectionWindow->visible);
    // The switching flag is cleared when the switch ends; otherwise later switches would be
    // refused.
    EXPECT_FALSE(controller->switchingConnection);
    EXPECT_EQ(b->engineContext.revision(), bRevision);
    EXPECT_FALSE(b->engineContext.connection());
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ConnectionSwitchingTest, ASwitchIsRefusedWhileAnotherFlowRuns) {
    auto window = openLocal();
    openPanelFor(window);
    const auto office = connections.upsert({makeUuidString(), "Office", "https://office.example", std::nullopt});
    const auto handshake = DesktopHandshake{"pellora", "3", 1, {}};
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    };
    // Each case turns one flow on and expects the switch to be refused, with the window's revision
    // unchanged. It then turns the flow off before the next case.
    const Case cases[] = {
        {"startup", [&](bool on) { controller->startupInFlight = on; }},
        {"another switch", [&](bool on) { controller->switchingConnection = on; }},
        {"update preparation", [&](bool on) { controller->updatePhase = on ? UpdatePhase::preparing : UpdatePhase::idle; }},
        {"update ready", [&](bool on) { controller->updatePhase = on ? UpdatePhase::ready : UpdatePhase::idle; }},
        {"quit confirmation open",
         [&](bool on) {
             if (on) {
                 // The quit flow counts as running while its alert shows. Answering button 1 ends
                 // it, and the next case waits until the coordinator is no longer in flight.
                 controller->requestQuit();
                 ASSERT_TRUE(settle([&] { return !alerts.shown.empty(); }));
             } else {
                 alerts.answer(1);
                 ASSERT_TRUE(settle([&] { return !controller->_quitCoordinator->inFlight; }));
             }
         }},
        {"uninstall", [&](bool on) {
             // An uninstall coordinator with empty ports is created only if none exists; only its
             // inFlight flag matters here.
             if (!controller->_uninstallCoordinator) {
                 controller->_uninstallCoordinator = std::make_shared<UninstallCoordinator>(UninstallCoordinator::Ports{});
             }
             controller->_uninstallCoordinator->inFlight = on;
         }},
    };
    const auto revision = window->engineContext.revision();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        EXPECT_FALSE(switchTarget(office, handshake));
        EXPECT_EQ(window->engineContext.revision(), revision);
        c.set(false);
    }
    // The panel itself does not open during a switch or an update preparation.
    connectionWindow->orderOut();
    // Each flag is reset right after its call, and the panel stays hidden after the loop runs, so
    // the refusal happens at the call itself.
    controller->switchingConnection = true;
    controller->showConnectionsPanel(window);
    controller->switchingConnection = false;
    controller->updatePhase = UpdatePhase::preparing;
    controller->showConnectionsPanel(window);
    controller->updatePhase = UpdatePhase::idle;
    settle([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(connectionWindow->visible);

    // Without a target window there is nothing to switch.
    native(*window).close();
    EXPECT_FALSE(switchTarget(office, handshake));
}

TEST_F(ConnectionSwitchingTest, SwitchingBackToThisComputerStartsTheLocalEngineWhenItIsDown) {
    auto office = addConnection("office", true);
    auto window = controller->openWindow(true, false);
    // Waits until the window has either an Engine page or any load.
    settle([&] { return window->hasEnginePage || !lastLoadedURL(*window).empty(); });
    // The local engine is then made unmanaged and down, so switching back must start it.
    controller->managesLocalEngine = false;
    engine.alive = false;  // its server is gone; once started it answers
    openPanelFor(window);
    EXPECT_EQ(connectionWindow->content.rows.at(0).subtitle, localizedText(TextTable::connection, 20));

    // No connection and no handshake select this computer, and the first tool run must be start.
    EXPECT_TRUE(switchTarget(std::nullopt, std::nullopt));
    ASSERT_FALSE(engine.toolRuns.empty());
    EXPECT_EQ(engine.toolRuns[0].at(0), "start");
    EXPECT_FALSE(window->engineContext.connection());
    EXPECT_TRUE(window->browserEnabled);
    EXPECT_TRUE(lastLoadedURL(*window).starts_with(FakeLocalEngine::kURL));
    EXPECT_FALSE(controller->switchingConnection);
    // Switching back to this computer keeps the stored office connection.
    EXPECT_EQ(connections.state().connections.at(0).id, office.id);
}

TEST_F(ConnectionSwitchingTest, ARenameRetitlesBoundWindowsWithoutReloading) {
    auto office = addConnection("office", true);
    auto window = controller->openWindow(true, false);
    ASSERT_TRUE(settle([&] { return !lastLoadedURL(*window).empty(); }));
    // The load count taken here later proves the rename caused no reload.
    const auto loads = web(*window).loadedRequests.size();
    openPanelFor(window);
    // The rename goes through the editor: open it on connection 0, change the name, submit, then
    // wait for the editor to close.
    connectionWindow->delegate().editConnection(0);
    connectionWindow->name = "Head office";
    connectionWindow->delegate().submitEditor();
    ASSERT_TRUE(settle([&] { return !connectionWindow->content.editor; }));

    // The bound connection, the title and the stored id all follow the rename, while the number of
    // loads stays the same.
    EXPECT_EQ(window->engineContext.connection()->name, "Head office");
    EXPECT_EQ(native(*window).title(), "Pellora - Head office");
    EXPECT_EQ(web(*window).loadedRequests.size(), loads);
    EXPECT_EQ(connections.state().connections.at(0).id, office.id);
}

TEST_F(ConnectionSwitchingTest, ClosingTheTargetWindowResetsAndHidesThePanel) {
    auto a = openLocal();
    auto b = openLocal();
    openPanelFor(a);
    // An open editor makes the panel busy, so its reset on close can be seen.
    controller->connectionsPanel->addConnection();
    native(*b).close();
    EXPECT_TRUE(connectionWindow->visible);  // not its window
    native(*a).close();
    // Closing the target window hides the panel, drops the target and discards the editor, leaving
    // the panel idle.
    EXPECT_FALSE(connectionWindow->visible);
    EXPECT_FALSE(controller->connectionTarget.lock());
    EXPECT_TRUE(controller->connectionsPanel->isIdle());
}

}  // namespace
