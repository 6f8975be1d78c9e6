// Fake menu bar: menus and items are plain records; the test opens menus (their update hook
// runs), chooses items (their action runs) and presses shortcuts (through the key-equivalent
// handler, as the platform would).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/MainMenu.h"

namespace pellora {

class FakeMenuItem final : public MenuItem {
public:
    explicit FakeMenuItem(MenuItemSpec spec, bool separator = false)
        : spec(std::move(spec)), separator(separator) {}

    std::string title() const override { return spec.title; }
    void setTitle(const std::string& title) override { spec.title = title; }
    std::string identifier() const override { return spec.identifier; }
    KeyEquivalent keyEquivalent() const override { return spec.keyEquivalent; }
    StandardMenuAction standardAction() const override { return spec.standardAction; }
    bool isSeparator() const override { return separator; }
    bool isChecked() const override { return checked; }
    void setChecked(bool value) override { checked = value; }
    bool isEnabled() const override { return spec.enabled; }
    void setEnabled(bool enabled) override { spec.enabled = enabled; }
    std::shared_ptr<Menu> submenu() const override { return submenuRef; }
    void setSubmenu(std::shared_ptr<Menu> menu) override { submenuRef = std::move(menu); }

    // Chooses the item with the mouse: its own action, if it has one and is enabled.
    void choose() const;

    MenuItemSpec spec;
    bool separator = false;
    bool checked = false;
    std::shared_ptr<Menu> submenuRef;
};

class FakeMenu final : public Menu {
public:
    explicit FakeMenu(std::string title) : menuTitle(std::move(title)) {}

    std::string title() const override { return menuTitle; }
    void setTitle(const std::string& title) override { menuTitle = title; }
    std::shared_ptr<MenuItem> addItem(const MenuItemSpec& spec) override;
    void addSeparator() override;
    std::vector<std::shared_ptr<MenuItem>> items() const override;
    void setWillOpen(std::function<void()> hook) override { willOpen = std::move(hook); }

    void open() const {
        if (willOpen) willOpen();
    }
    // The item at `index` (separators count).
    FakeMenuItem& item(std::size_t index) const { return *entries.at(index); }
    // The submenu of the item titled `title` (the menu bar's top-level menus).
    FakeMenu* submenuTitled(const std::string& title) const;

    std::string menuTitle;
    std::vector<std::shared_ptr<FakeMenuItem>> entries;
    std::function<void()> willOpen;
};

class FakeMainMenu final : public MainMenu {
public:
    std::shared_ptr<Menu> makeMenu(const std::string& title) override { return std::make_shared<FakeMenu>(title); }
    void setMainMenu(std::shared_ptr<Menu> menu) override { main = std::move(menu); }
    std::shared_ptr<Menu> mainMenu() const override { return main; }
    void setWindowsMenu(std::shared_ptr<Menu> menu) override { windowsMenu = std::move(menu); }
    void setKeyEquivalentHandler(KeyEquivalentHandler handler) override { keyHandler = std::move(handler); }

    // Presses the shortcut of `item` the way the platform does: inside the handler.
    bool pressKeyEquivalent(const FakeMenuItem& item) const;
    FakeMenu& bar() const { return static_cast<FakeMenu&>(*main); }

    std::shared_ptr<Menu> main;
    std::shared_ptr<Menu> windowsMenu;
    KeyEquivalentHandler keyHandler;
};

}  // namespace pellora
