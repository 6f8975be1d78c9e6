// The application's menu bar: menus of items with a title, an action, a key equivalent (a key
// chosen with the platform's command modifier), an identifier, a check mark and an optional
// submenu; a hook that runs just before a menu opens; the menu whose end lists the open
// windows; and a wrapper around the platform's handling of key equivalents, so the
// application can tell a shortcut from a click. Main thread only. The menu bar owns the main
// menu it shows, menus own their items, an item owns its submenu; nothing else must keep an
// item alive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellora {

// Actions the platform performs on whatever has the keyboard focus or on the front window,
// instead of on an object of the application.
enum class StandardMenuAction {
    none,  // the item's own action runs
    performClose,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    performMiniaturize,
    performZoom,
    arrangeInFront,
};

// A key with the command modifier (Ctrl on Linux), optionally with Shift. An empty key is
// no shortcut.
struct KeyEquivalent {
    std::string key;
    bool shift = false;

    bool operator==(const KeyEquivalent&) const = default;
};

struct MenuItemSpec {
    std::string title;
    std::function<void()> action;
    StandardMenuAction standardAction = StandardMenuAction::none;
    KeyEquivalent keyEquivalent;
    std::string identifier;
    bool enabled = true;
};

class Menu;

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string identifier() const = 0;
    virtual KeyEquivalent keyEquivalent() const = 0;
    virtual StandardMenuAction standardAction() const = 0;
    virtual bool isSeparator() const = 0;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual std::shared_ptr<Menu> submenu() const = 0;
    virtual void setSubmenu(std::shared_ptr<Menu> submenu) = 0;
};

class Menu {
public:
    virtual ~Menu() = default;
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::shared_ptr<MenuItem> addItem(const MenuItemSpec& spec) = 0;
    virtual void addSeparator() = 0;
    // Every item in order, separators included.
    virtual std::vector<std::shared_ptr<MenuItem>> items() const = 0;
    // Runs each time just before the menu opens (its delegate's update).
    virtual void setWillOpen(std::function<void()> willOpen) = 0;

    // The first item with this identifier, or null.
    std::shared_ptr<MenuItem> itemWithIdentifier(const std::string& identifier) const {
        for (const auto& item : items())
            if (item->identifier() == identifier) return item;
        return nullptr;
    }
};

class MainMenu {
public:
    // Given the platform's handling of one key press; answers whether it was handled.
    using KeyEquivalentHandler = std::function<bool(const std::function<bool()>& platformHandling)>;

    virtual ~MainMenu() = default;
    virtual std::shared_ptr<Menu> makeMenu(const std::string& title) = 0;
    // Shows `menu` as the menu bar: its items' submenus are the top-level menus.
    virtual void setMainMenu(std::shared_ptr<Menu> menu) = 0;
    virtual std::shared_ptr<Menu> mainMenu() const = 0;
    // The platform lists the open windows at the end of this menu.
    virtual void setWindowsMenu(std::shared_ptr<Menu> menu) = 0;
    // Every key press the menu bar may answer with an item goes through `handler`.
    virtual void setKeyEquivalentHandler(KeyEquivalentHandler handler) = 0;
};

}  // namespace pellora
