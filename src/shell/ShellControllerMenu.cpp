// The shell's main menu: the application menu and the File, Edit, View and Window menus,
// titled in the desktop language, and the actions only the shell can perform.
#include <cstddef>

#include "base/Weak.h"
#include "shell/AppMenuDelegate.h"
#include "shell/NativeMenuLocalization.h"
#include "shell/ShellController.h"
#include "shell/ShellMainMenu.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

using TitleSource = std::function<std::string()>;

// Returns a closure rather than a string: each call looks the entry up again, so a title source
// bound to an item keeps yielding the text of whatever language is current when it is called.
TitleSource text(TextTable table, std::size_t index) {
    return [table, index] { return localizedText(table, index); };
}

// Shorthand for entries of the menu table; the index picks the entry within that table.
TitleSource menuText(std::size_t index) { return text(TextTable::menu, index); }

// An item titled from `title` in the current language, which keeps following it.
std::shared_ptr<MenuItem> addLocalizedItem(Menu& menu, const TitleSource& title, MenuItemSpec spec,
                                           NativeMenuLocalization& localization) {
    // The source is called once now so the item is created with its current title. The same source
    // is then bound, and the item must already exist to be bound.
    spec.title = title();
    auto item = menu.addItem(spec);
    localization.bind(item, title);
    return item;
}

// A top-level item of the menu bar whose submenu (returned) carries the same localized title.
std::shared_ptr<Menu> addLocalizedSubmenu(MainMenu& menuBar, Menu& bar, const TitleSource& title,
                                          NativeMenuLocalization& localization) {
    // The title source is called twice, once for the submenu and once for its item in the bar.
    // Only the bar item is bound to the localization.
    auto submenu = menuBar.makeMenu(title());
    auto item = bar.addItem({.title = title()});
    item->setSubmenu(submenu);
    localization.bind(item, title);
    return submenu;
}

// Builds a spec with no action closure, so the item runs the given standard action. The default
// empty key leaves the item without a shortcut, as for zoom and bring-all-to-front below.
MenuItemSpec standard(StandardMenuAction action, KeyEquivalent key = {}) {
    return {.standardAction = action, .keyEquivalent = std::move(key)};
}

}  // namespace

// Reloads nothing when no window is key. The loop runs over a copy of `windows`, so a window that
// closes or opens while its page reloads does not disturb the iteration. The shortcut flag is
// passed on so a shortcut-triggered reload can be told from a menu click.
void ShellController::menuReloadPage() {
    auto key = environment_.application.keyWindow();
    for (const auto& window : std::vector(windows)) {
        if (key && window->window == key) window->reloadEnginePage(ShellMainMenu::isPerformingKeyEquivalent);
    }
}

void ShellController::installMainMenu() {
    // Without a menu bar nothing is built, and appMenuDelegate stays empty.
    if (!environment_.mainMenu) return;
    MainMenu& menuBar = *environment_.mainMenu;
    // A fresh shared localization; every titled item below is bound to this instance.
    auto localization = NativeMenuLocalization::replaceShared();
    // Turns a member action into a menu callback that holds the controller only weakly, so the
    // menu never keeps it alive.
    auto action = [weak = weak_from_this()](void (ShellController::*operation)()) -> std::function<void()> {
        return weakClosure(weak, [operation](ShellController& self) { (self.*operation)(); });
    };

    // This title is a fixed name, not a localized one.
    auto bar = menuBar.makeMenu("MainMenu");

    // The application menu: the shell's own commands.
    auto appMenu = menuBar.makeMenu("Pellora");
    // The application menu's bar item gets an empty spec and is never bound, so no language change
    // retitles it.
    bar->addItem({})->setSubmenu(appMenu);
    addLocalizedItem(*appMenu, text(TextTable::connection, 0),
                     {.action = action(&ShellController::menuEngineConnections),
                      .keyEquivalent = {","},
                      .identifier = "menu.engineConnections"},
                     *localization);
    appMenu->addSeparator();
    addLocalizedItem(*appMenu, menuText(5), {.action = action(&ShellController::menuCheckForUpdates)}, *localization);
    appMenu->addSeparator();
    addLocalizedItem(*appMenu, menuText(6),
                     {.action = action(&ShellController::menuToggleLoginItem), .identifier = "menu.openAtLogin"},
                     *localization);
    addLocalizedItem(*appMenu, text(TextTable::terminal, 0),
                     {.action = action(&ShellController::menuEnableTerminalCommand)}, *localization);
    appMenu->addSeparator();
    addLocalizedItem(*appMenu, menuText(7),
                     {.action = action(&ShellController::menuUninstall), .identifier = "menu.uninstall"},
                     *localization);
    appMenu->addSeparator();
    addLocalizedItem(*appMenu, menuText(8), {.action = action(&ShellController::menuQuit), .keyEquivalent = {"q"}},
                     *localization);
    // The field is the delegate's only strong owner, because the willOpen callback below holds it
    // weakly. Before each opening of the application menu, the delegate updates its items.
    appMenuDelegate = std::make_shared<AppMenuDelegate>(weak_from_this());
    // Both captures are weak because the menu owns this callback; a strong capture of the menu
    // would form a cycle. If either object is gone, the callback does nothing.
    appMenu->setWillOpen([delegate = std::weak_ptr(appMenuDelegate), menu = std::weak_ptr(appMenu)] {
        auto strongDelegate = delegate.lock();
        auto strongMenu = menu.lock();
        if (strongDelegate && strongMenu) strongDelegate->menuNeedsUpdate(*strongMenu);
    });

    auto fileMenu = addLocalizedSubmenu(menuBar, *bar, menuText(0), *localization);
    addLocalizedItem(*fileMenu, menuText(3),
                     {.action = action(&ShellController::menuNewWindow), .keyEquivalent = {"n"}}, *localization);
    // Titled from a message instead of the menu table. It still follows language changes, because
    // the lambda looks the message up on every call.
    addLocalizedItem(*fileMenu, [] { return localizedText(TextMessage::compactWindowTitle); },
                     {.action = action(&ShellController::menuNewCompactChat), .keyEquivalent = {"n", true}},
                     *localization);
    addLocalizedItem(*fileMenu, menuText(4), standard(StandardMenuAction::performClose, {"w"}), *localization);

    auto editMenu = addLocalizedSubmenu(menuBar, *bar, menuText(1), *localization);
    addLocalizedItem(*editMenu, menuText(9), standard(StandardMenuAction::undo, {"z"}), *localization);
    addLocalizedItem(*editMenu, menuText(10), standard(StandardMenuAction::redo, {"z", true}), *localization);
    editMenu->addSeparator();
    addLocalizedItem(*editMenu, menuText(11), standard(StandardMenuAction::cut, {"x"}), *localization);
    addLocalizedItem(*editMenu, menuText(12), standard(StandardMenuAction::copy, {"c"}), *localization);
    addLocalizedItem(*editMenu, menuText(13), standard(StandardMenuAction::paste, {"v"}), *localization);
    addLocalizedItem(*editMenu, menuText(14), standard(StandardMenuAction::selectAll, {"a"}), *localization);

    auto viewMenu = addLocalizedSubmenu(menuBar, *bar, menuText(23), *localization);
    addLocalizedItem(*viewMenu, menuText(24),
                     {.action = action(&ShellController::menuReloadPage),
                      .keyEquivalent = {"r"},
                      .identifier = "menu.reloadPage"},
                     *localization);

    auto windowMenu = addLocalizedSubmenu(menuBar, *bar, menuText(2), *localization);
    addLocalizedItem(*windowMenu, menuText(15), standard(StandardMenuAction::performMiniaturize, {"m"}),
                     *localization);
    addLocalizedItem(*windowMenu, menuText(16), standard(StandardMenuAction::performZoom), *localization);
    windowMenu->addSeparator();
    addLocalizedItem(*windowMenu, menuText(17), standard(StandardMenuAction::arrangeInFront), *localization);

    // Installed only after every menu is complete. The Window menu is registered as the one that
    // lists windows. Key equivalents are routed through ShellMainMenu, whose flag menuReloadPage
    // reads.
    menuBar.setMainMenu(bar);
    menuBar.setWindowsMenu(windowMenu);
    menuBar.setKeyEquivalentHandler(&ShellMainMenu::performKeyEquivalent);
}

}  // namespace pellora
