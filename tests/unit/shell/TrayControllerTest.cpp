/*
 * Tests the tray status item that the shell controller builds on the ShellTest fixture. It covers
 * the item's icon, tooltip and menu, and how clicks and menu choices open windows or reach the
 * updater. It also covers a login toggle that shows the system state rather than the toggle's
 * result, and retitling when the desktop language changes. Further tests cover the update override
 * of the tooltip, an uninstall entry that is ignored while another flow runs, and a shell that
 * works without a status area.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "base/NotificationCenter.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class TrayControllerTest : public ShellTest {
protected:
    // Marks the fake engine alive and ready before startup, then waits until startup has finished
    // and the controller manages the local engine.
    void launch() {
        engine.alive = engine.ready = true;
        controller = makeController();
        controller->startShell();
        ASSERT_TRUE(settle([this] { return !controller->startupInFlight && controller->managesLocalEngine; }));
    }
    // Uses the first item only; at() throws if the status bar holds no item.
    FakeStatusItem& item() { return *statusBar->items.at(0); }
};

TEST_F(TrayControllerTest, TheItemShowsItsIconStatusAndItsEntries) {
    launch();
    ASSERT_EQ(statusBar->items.size(), 1u);
    EXPECT_EQ(item().fallbackSymbol, "application-x-executable-symbolic");
    EXPECT_EQ(item().description, "Pellora");
    EXPECT_FALSE(item().image);  // the fake bundle has no TrayIcon: the symbol shows
    // The tooltip joins the name and the current status with a middle dot.
    EXPECT_EQ(item().toolTip, "Pellora \u00b7 Running");
    item().openMenu();
    // Empty titles are separators, so the indices used below count them: 3 is the status line, 5
    // the login toggle and 10 Quit.
    EXPECT_EQ(item().titles(),
              (std::vector<std::string>{"Open Pellora", "New Window", "", "Running", "", "Open at Login", "",
                                        "Check for Updates…", "Uninstall Pellora…", "", "Quit Pellora"}));
    const auto& entries = item().entries;
    EXPECT_EQ(entries[1].keyEquivalent, "n");
    EXPECT_EQ(entries[10].keyEquivalent, "q");
    EXPECT_FALSE(entries[3].enabled);
    EXPECT_EQ(entries[5].kind, StatusMenuEntry::Kind::toggle);
    EXPECT_EQ(entries[2].kind, StatusMenuEntry::Kind::separator);

    // A status change shows the tooltip form on the status line; opening the menu the label.
    controller->setStatus(ShellStatus::error);
    EXPECT_EQ(item().toolTip, "Pellora \u00b7 Not responding");
    EXPECT_EQ(item().entries[3].title, "Pellora \u00b7 Not responding");
    item().openMenu();
    // The bare label replaces the tooltip form only once the menu is rebuilt on opening.
    EXPECT_EQ(item().entries[3].title, "Not responding");
}

TEST_F(TrayControllerTest, ClicksAndEntriesReachTheController) {
    auto updates = std::make_shared<FakeUpdater::Counts>();
    // The factory shares one Counts object with the test, so starts and checks made inside the
    // controller's updater can be read here.
    makeUpdater = [updates](UpdaterUserDriver&, UpdaterDelegate&) { return std::make_unique<FakeUpdater>(updates); };
    launch();
    EXPECT_EQ(updates->starts, 1);  // the automatic checks begin with the shell
    ASSERT_TRUE(item().choose("Check for Updates…"));
    EXPECT_EQ(updates->checks, 1);
    auto first = controller->windows.at(0);
    // Closing the only window leaves none, so the next click must create one as well as activate
    // the application.
    native(*first).close();
    ASSERT_TRUE(controller->windows.empty());
    const int activations = application.activateCount;
    item().click();
    EXPECT_EQ(controller->windows.size(), 1u);
    EXPECT_EQ(application.activateCount, activations + 1);
    item().click();
    EXPECT_EQ(controller->windows.size(), 1u);  // brought forward, not another
    ASSERT_TRUE(item().choose("New Window"));
    EXPECT_EQ(controller->windows.size(), 2u);
    // With windows already open, Open Pellora brings one forward and adds none.
    ASSERT_TRUE(item().choose("Open Pellora"));
    EXPECT_EQ(controller->windows.size(), 2u);
    // choose returns false when no entry has the given title.
    EXPECT_FALSE(item().choose("Nothing"));
    // The disabled status line does nothing.
    item().handlers.choose(3);
    EXPECT_EQ(controller->windows.size(), 2u);
}

TEST_F(TrayControllerTest, TheLoginToggleShowsTheSystemStateEvenWhenToggleFails) {
    bool enabled = false;
    int toggles = 0;
    // Builds the controller from its own environment so that the login toggle always reports
    // failure and the state comes from `enabled` alone.
    auto made = [&] {
        ShellEnvironment environment{application, alerts,
                                     MainWindowEnvironment{application, webViews, bundle, texts, bridges}, handshake};
        environment.statusBar = statusBar;
        environment.toggleLoginItem = [&] {
            ++toggles;
            return false;  // registration failed: nothing changed
        };
        environment.isLoginItemEnabled = [&] { return enabled; };
        return std::make_shared<ShellController>(environment, connections, engine.manager);
    };
    controller = made();
    controller->startShell();
    // Without launch the shell starts without waiting for the engine; the menu still exists right
    // away.
    EXPECT_FALSE(item().entries[5].checked);
    ASSERT_TRUE(item().choose("Open at Login"));
    EXPECT_EQ(toggles, 1);
    // The check mark still follows isLoginItemEnabled, not what a successful toggle would have
    // set.
    EXPECT_FALSE(item().entries[5].checked);
    enabled = true;  // changed behind our back
    // Opening the menu again reads the system state anew and shows the outside change.
    item().openMenu();
    EXPECT_TRUE(item().entries[5].checked);
}

TEST_F(TrayControllerTest, ALanguageChangeRetitlesAtOnceAndTheOverrideWinsOverTheStatus) {
    launch();
    // No menu is reopened after the change: titles and tooltip must already be in German.
    ASSERT_TRUE(setDesktopLocale("de", defaults));
    EXPECT_EQ(item().toolTip, "Pellora \u00b7 " + localizedText(TextTable::menu, 20, "de"));
    EXPECT_EQ(item().entries[0].title, localizedText(TextTable::menu, 18, "de"));
    EXPECT_EQ(item().entries[7].title, localizedText(TextTable::menu, 5, "de"));
    EXPECT_EQ(item().entries[8].title, localizedText(TextTable::menu, 7, "de"));
    EXPECT_EQ(item().entries[10].title, localizedText(TextTable::menu, 8, "de"));

    auto hooks = controller->makeUpdateHooks();
    // While suspended the tooltip shows the update text instead of the status, and the status
    // change below must not replace it.
    hooks.suspend();
    EXPECT_EQ(item().toolTip, localizedText(TextTable::update, 4, "de"));
    controller->setStatus(ShellStatus::running);
    EXPECT_EQ(item().toolTip, localizedText(TextTable::update, 4, "de"));
    // Release brings back the status form in the current language.
    hooks.release();
    EXPECT_EQ(item().toolTip, "Pellora \u00b7 " + localizedText(TextTable::menu, 20, "de"));
}

TEST_F(TrayControllerTest, UninstallAsksOnceAndOnlyWhileNoOtherFlowRuns) {
    launch();
    const auto before = alerts.shown.size();
    // Each setter switches one busy condition on or off; with any on, the uninstall choice must
    // show nothing.
    const std::vector<std::function<void(bool)>> otherFlows{
        [this](bool on) { controller->startupInFlight = on; },
        [this](bool on) { controller->switchingConnection = on; },
        [this](bool on) { controller->updatePhase = on ? UpdatePhase::preparing : UpdatePhase::idle; },
    };
    for (const auto& flow : otherFlows) {
        flow(true);
        ASSERT_TRUE(item().choose("Uninstall Pellora…"));
        loop.runUntilIdle();
        flow(false);
    }
    EXPECT_EQ(alerts.shown.size(), before);

    ASSERT_TRUE(item().choose("Uninstall Pellora…"));
    // The second choice comes before the loop runs, yet only one question is shown.
    ASSERT_TRUE(item().choose("Uninstall Pellora…"));
    loop.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), before + 1);
    EXPECT_EQ(alerts.shown.back().alert.messageText, "Uninstall Pellora?");
}

TEST_F(TrayControllerTest, WithoutAStatusAreaTheShellRunsWithoutAnItem) {
    // With no status bar in the environment the controller creates no item, yet it still records
    // each status it is given.
    statusBar.reset();
    launch();
    controller->setStatus(ShellStatus::error);
    EXPECT_FALSE(controller->trayController->statusItem);
    EXPECT_EQ(controller->trayController->currentStatus, ShellStatus::error);
}

}  // namespace
