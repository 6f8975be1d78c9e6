// A menu item of the GTK menu bar: one GAction of the application ("app.menu-item-<n>",
// stateful once it shows a check mark) and the GMenuItem that shows it. GMenu entries cannot
// change, so a change of title or submenu asks the owning menu to put a new entry in its
// place. The shortcut is registered as an application accelerator, except for editing
// actions: those keys belong to the focused widget, and the menu only shows them.
// Main thread only; owned by its menu; removes its action when destroyed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/MainMenu.h"

namespace pellora {

class GtkMenuModelMenu;

class GtkMenuModelItem final : public MenuItem {
public:
    // A separator has no entry and no action.
    static std::shared_ptr<GtkMenuModelItem> separator();
    GtkMenuModelItem(GtkApplication* application, const MenuItemSpec& spec);
    ~GtkMenuModelItem() override;
    GtkMenuModelItem(const GtkMenuModelItem&) = delete;
    GtkMenuModelItem& operator=(const GtkMenuModelItem&) = delete;

    std::string title() const override { return spec_.title; }
    void setTitle(const std::string& title) override;
    std::string identifier() const override { return spec_.identifier; }
    KeyEquivalent keyEquivalent() const override { return spec_.keyEquivalent; }
    StandardMenuAction standardAction() const override { return spec_.standardAction; }
    bool isSeparator() const override { return application_ == nullptr; }
    bool isChecked() const override { return checked_; }
    void setChecked(bool checked) override;
    bool isEnabled() const override { return spec_.enabled; }
    void setEnabled(bool enabled) override;
    std::shared_ptr<Menu> submenu() const override { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu) override;

    // A new model entry showing the item as it is now; the caller owns it.
    GMenuItem* makeEntry() const;
    // "app.<action>"; empty for separators and items that only open a submenu.
    std::string detailedAction() const;
    // Registers the item's shortcut as the application's accelerator (or none).
    void applyAccelerator() const;
    // Told when the item needs a new model entry.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    GtkMenuModelItem() = default;
    void installAction(bool stateful);
    std::string accelerator() const;

    static void onActivate(GSimpleAction*, GVariant*, gpointer self);

    GtkApplication* application_ = nullptr;
    MenuItemSpec spec_;
    bool checked_ = false;
    std::string actionName_;
    GSimpleAction* action_ = nullptr;
    std::shared_ptr<Menu> submenu_;
    std::function<void()> changed_;
};

}  // namespace pellora
