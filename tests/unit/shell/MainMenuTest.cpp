/*
 * Tests the shell's main menu as built on fake menus. The checks cover the layout of each
 * top-level menu, what the window and update items do, retitling after a language change and what
 * opening the application menu refreshes. Two more tests cover NativeMenuLocalization's bindings
 * and ShellMainMenu's key-equivalent flag. Fixture tests call install to build a controller and
 * its menu, then read mainMenu, whose bar holds one submenu per top-level item. expectRows
 * compares a menu entry by entry against Row values.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "shell/AppMenuDelegate.h"
#include "shell/NativeMenuLocalization.h"
#include "shell/ShellMainMenu.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using Action = StandardMenuAction;

// One row per entry of a menu; an empty title is a separator.
struct Row {
    std::string title;
    // Two keys with the same character differ by a second value, as New Window's {"n"} and Compact
    // Window's {"n", true} show.
    KeyEquivalent key;
    std::string identifier;
    // Rows that leave these two fields out expect no standard action and an enabled item.
    Action standard = Action::none;
    bool enabled = true;
};

class MainMenuTest : public ShellTest {
protected:
    // Every fixture test calls this first and only then reads the menus through mainMenu.
    void install() {
        controller = makeController();
        controller->installMainMenu();
    }
    // Casts without a check, relying on the fakes to build every submenu as a FakeMenu.
    FakeMenu& menu(std::size_t index) { return static_cast<FakeMenu&>(*mainMenu->bar().item(index).submenu()); }
    // Returns the first entry with an exactly equal title. A missing title throws, so a renamed
    // item fails the test with an exception rather than a null reference.
    FakeMenuItem& itemTitled(FakeMenu& in, const std::string& title) {
        for (const auto& entry : in.entries)
            if (entry->title() == title) return *entry;
        throw std::runtime_error("no item " + title);
    }

    static void expectRows(const FakeMenu& menu, const std::vector<Row>& rows) {
        // Stops before indexing when the counts differ; the menu's title tells which menu failed.
        ASSERT_EQ(menu.entries.size(), rows.size()) << menu.title();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& item = menu.item(i);
            SCOPED_TRACE(menu.title() + " #" + std::to_string(i));
            EXPECT_EQ(item.isSeparator(), rows[i].title.empty());
            EXPECT_EQ(item.title(), rows[i].title);
            EXPECT_EQ(item.keyEquivalent(), rows[i].key);
            EXPECT_EQ(item.identifier(), rows[i].identifier);
            EXPECT_EQ(item.standardAction(), rows[i].standard);
            EXPECT_EQ(item.isEnabled(), rows[i].enabled);
            // An enabled item with no standard action must carry an action of its own. Check for
            // Updates… is one example: it has no identifier or standard action but still needs a
            // handler.
            if (!item.isSeparator() && rows[i].standard == Action::none && rows[i].enabled) {
                EXPECT_TRUE(item.spec.action) << "no action";
            }
        }
    }
};

TEST_F(MainMenuTest, EveryMenuHasItsItemsInOrderWithShortcutsIdentifiersAndActions) {
    install();
    FakeMenu& bar = mainMenu->bar();
    EXPECT_EQ(bar.title(), "MainMenu");
    std::vector<std::string> topLevel;
    for (const auto& entry : bar.entries) topLevel.push_back(entry->title());
    // The application menu's bar item has an empty title, while its submenu below is titled
    // Pellora.
    EXPECT_EQ(topLevel, (std::vector<std::string>{"", "File", "Edit", "View", "Window"}));
    EXPECT_EQ(menu(0).title(), "Pellora");
    expectRows(menu(0), {{"Engine connections", {","}, "menu.engineConnections"},
                         {},
                         {"Check for Updates…"},
                         {},
                         {"Open at Login", {}, "menu.openAtLogin"},
                         {"Enable terminal command"},
                         {},
                         {"Uninstall Pellora…", {}, "menu.uninstall"},
                         {},
                         {"Quit Pellora", {"q"}}});
    expectRows(menu(1), {{"New Window", {"n"}},
                         {"Compact Window", {"n", true}},
                         {"Close Window", {"w"}, "", Action::performClose}});
    expectRows(menu(2), {{"Undo", {"z"}, "", Action::undo},
                         {"Redo", {"z", true}, "", Action::redo},
                         {},
                         {"Cut", {"x"}, "", Action::cut},
                         {"Copy", {"c"}, "", Action::copy},
                         {"Paste", {"v"}, "", Action::paste},
                         {"Select All", {"a"}, "", Action::selectAll}});
    expectRows(menu(3), {{"Reload Page", {"r"}, "menu.reloadPage"}});
    expectRows(menu(4), {{"Minimize", {"m"}, "", Action::performMiniaturize},
                         {"Zoom", {}, "", Action::performZoom},
                         {},
                         {"Bring All to Front", {}, "", Action::arrangeInFront}});
    // The Window submenu at index 4 is the one registered as the windows menu.
    EXPECT_EQ(mainMenu->windowsMenu.get(), &menu(4));
    EXPECT_TRUE(mainMenu->keyHandler);
    ASSERT_NE(controller->appMenuDelegate, nullptr);
}

TEST_F(MainMenuTest, NewWindowOpensANormalWindowAndCompactWindowOpensOneCompactWindowOnly) {
    install();
    itemTitled(menu(1), "New Window").choose();
    ASSERT_EQ(controller->windows.size(), 1u);
    EXPECT_FALSE(controller->windows[0]->compact);
    auto& compactItem = itemTitled(menu(1), "Compact Window");
    // Returns true when the key equivalent was handled; the first press opens the compact window
    // as the second window.
    ASSERT_TRUE(mainMenu->pressKeyEquivalent(compactItem));
    ASSERT_EQ(controller->windows.size(), 2u);
    auto compact = controller->windows[1];
    EXPECT_TRUE(compact->compact);
    // Makes the normal window key, so the second press has to bring the compact window forward
    // rather than find it already key.
    native(*controller->windows[0]).becomeKey();
    const int frontBefore = native(*compact).orderFrontCount;
    // A second press with a compact window open creates none; it raises the window and makes it
    // key.
    mainMenu->pressKeyEquivalent(compactItem);  // brings the open one forward
    EXPECT_EQ(controller->windows.size(), 2u);
    EXPECT_GT(native(*compact).orderFrontCount, frontBefore);
    EXPECT_EQ(application.keyWindow(), compact->window);
}

TEST_F(MainMenuTest, CheckForUpdatesAsksOnlyWhileNoUpdatePreparationRuns) {
    auto counts = std::make_shared<FakeUpdater::Counts>();
    // The factory shares counts with the test, so checks made by the updater the controller owns
    // can be read here.
    makeUpdater = [counts](UpdaterUserDriver&, UpdaterDelegate&) { return std::make_unique<FakeUpdater>(counts); };
    install();
    // Stays valid because the test holds counts through its shared_ptr.
    const int& checks = counts->checks;
    auto& item = itemTitled(menu(0), "Check for Updates…");
    // Choosing the item is ignored in every non-idle phase listed; only idle below reaches the
    // updater.
    for (auto phase : {UpdatePhase::preparing, UpdatePhase::ready, UpdatePhase::recovering}) {
        controller->updatePhase = phase;
        item.choose();
    }
    EXPECT_EQ(checks, 0);
    controller->updatePhase = UpdatePhase::idle;
    item.choose();
    EXPECT_EQ(checks, 1);
}

TEST_F(MainMenuTest, ALanguageChangeRetitlesEveryMenuAndItemWithoutReopening) {
    install();
    // Every titled item, by the text it is bound to.
    std::vector<std::pair<FakeMenuItem*, std::function<std::string(std::string_view)>>> bound;
    // Builds a lookup of the menu table at index i for a given language.
    auto menuText = [](std::size_t i) {
        return [i](std::string_view language) { return localizedText(TextTable::menu, i, language); };
    };
    bound.emplace_back(&mainMenu->bar().item(1), menuText(0));
    bound.emplace_back(&mainMenu->bar().item(2), menuText(1));
    bound.emplace_back(&mainMenu->bar().item(3), menuText(23));
    bound.emplace_back(&mainMenu->bar().item(4), menuText(2));
    bound.emplace_back(&menu(0).item(0),
                       [](std::string_view language) { return localizedText(TextTable::connection, 0, language); });
    bound.emplace_back(&menu(0).item(5),
                       [](std::string_view language) { return localizedText(TextTable::terminal, 0, language); });
    bound.emplace_back(&menu(1).item(1),
                       [](std::string_view language) { return localizedText(TextMessage::compactWindowTitle, language); });
    bound.emplace_back(&menu(2).item(6), menuText(14));
    bound.emplace_back(&menu(3).item(0), menuText(24));
    bound.emplace_back(&menu(4).item(3), menuText(17));

    // Only the locale changes; no menu is reopened before the titles are read.
    ASSERT_TRUE(setDesktopLocale("de", defaults));
    for (const auto& [item, text] : bound) {
        EXPECT_EQ(item->title(), text("de"));
        // Requires the German text to differ from the English one, so the test cannot pass through
        // titles that never change.
        EXPECT_NE(item->title(), text("en"));
        // Bar items carry submenus, whose titles follow the same text.
        if (auto submenu = item->submenu()) EXPECT_EQ(submenu->title(), text("de"));
    }
    // The application menu keeps its fixed title, and its bar item stays untitled, in any
    // language.
    EXPECT_EQ(menu(0).title(), "Pellora");
    EXPECT_EQ(mainMenu->bar().item(0).title(), "");
}

TEST_F(MainMenuTest, OpeningTheApplicationMenuReadsTheLoginItemAndTheConnectionsTitle) {
    bool enabled = false;
    // The fixture hook is read again each time the menu opens, so flipping enabled later shows up
    // on the next open.
    isLoginItemEnabled = [&] { return enabled; };
    install();
    auto& openAtLogin = *menu(0).itemWithIdentifier("menu.openAtLogin");
    auto& connections = *menu(0).itemWithIdentifier("menu.engineConnections");
    menu(0).open();
    EXPECT_FALSE(openAtLogin.isChecked());
    enabled = true;  // changed in the system settings
    // The stale title shows that opening rewrites the connections title rather than keeping what
    // was set.
    connections.setTitle("stale");
    menu(0).open();
    EXPECT_TRUE(openAtLogin.isChecked());
    EXPECT_EQ(connections.title(), "Engine connections");
    // Once the shell is gone, opening changes nothing.
    enabled = false;
    // With the controller gone, opening leaves the check mark as the last open with a controller
    // set it.
    controller.reset();
    menu(0).open();
    EXPECT_TRUE(openAtLogin.isChecked());
}

// Bindings hold the items weakly and lose released ones on a refresh. Each binding's text closure
// is called again on every language notification.
TEST(NativeMenuLocalizationTest, RefreshDropsReleasedItemsKeepsOrderAndRetitlesSubmenus) {
    auto localization = NativeMenuLocalization::make();
    int refreshes = 0;
    localization->didRefresh = [&] { ++refreshes; };
    std::string suffix = "1";
    std::vector<std::shared_ptr<FakeMenuItem>> items;
    for (const char* name : {"a", "b", "c"}) {
        items.push_back(std::make_shared<FakeMenuItem>(MenuItemSpec{}));
        // The closure reads suffix by reference, so changing suffix changes the text the next
        // refresh applies.
        localization->bind(items.back(), [name, &suffix] { return name + suffix; });
    }
    items[2]->setSubmenu(std::make_shared<FakeMenu>("old"));
    // The three binds and the submenu together leave the refresh count at 3.
    EXPECT_EQ(refreshes, 3);
    // Drops the only strong reference to item b, so its binding expires.
    items.erase(items.begin() + 1);
    suffix = "2";
    // One notification is one refresh. It removes b's expired binding and keeps a and c in their
    // bind order.
    NotificationCenter::defaultCenter().post(std::string(kLanguageDidChangeNotification));
    EXPECT_EQ(refreshes, 4);
    ASSERT_EQ(localization->bindings.size(), 2u);
    EXPECT_EQ(localization->bindings[0].item.lock(), items[0]);
    EXPECT_EQ(localization->bindings[1].item.lock(), items[1]);
    EXPECT_EQ(items[0]->title(), "a2");
    EXPECT_EQ(items[1]->title(), "c2");
    // The submenu set before the refresh now carries its item's text instead of "old".
    EXPECT_EQ(items[1]->submenu()->title(), "c2");
    // A dropped localization no longer hears the notification.
    localization.reset();
    suffix = "3";
    NotificationCenter::defaultCenter().post(std::string(kLanguageDidChangeNotification));
    EXPECT_EQ(items[0]->title(), "a2");
}

TEST(ShellMainMenuTest, TheFlagIsSetOnlyWhileAKeyEquivalentIsHandledAndNestingKeepsIt) {
    ASSERT_FALSE(ShellMainMenu::isPerformingKeyEquivalent);
    std::vector<bool> seen;
    // Sets the static flag while the closure runs and returns the closure's answer.
    const bool answer = ShellMainMenu::performKeyEquivalent([&] {
        seen.push_back(ShellMainMenu::isPerformingKeyEquivalent);
        // A nested call must not clear the flag its caller still needs, which is why the second
        // seen value is true.
        ShellMainMenu::performKeyEquivalent([&] { return false; });
        seen.push_back(ShellMainMenu::isPerformingKeyEquivalent);
        return true;
    });
    EXPECT_TRUE(answer);
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ShellMainMenu::isPerformingKeyEquivalent);
    // The flag is reset even when the closure throws, and the exception still reaches the caller.
    EXPECT_THROW(ShellMainMenu::performKeyEquivalent([]() -> bool { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(ShellMainMenu::isPerformingKeyEquivalent);
}

}  // namespace
