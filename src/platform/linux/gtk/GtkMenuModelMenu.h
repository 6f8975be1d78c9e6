// A menu of the GTK menu bar: a GMenu of sections (a separator starts a new section) whose
// entries show its items, and a stateful "app.menu-shown-<n>" action that GTK sets while
// the menu is shown (the submenu action of the entry that opens it), which is when the
// menu's update hooks run. May end with a section the platform fills itself (the window
// list).
// Main thread only; owned by the item that opens it (the menu bar: by the main menu).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MainMenu.h"
#include "platform/linux/gtk/GtkMenuModelItem.h"

namespace pellora {

class GtkMenuModelMenu final : public Menu, public std::enable_shared_from_this<GtkMenuModelMenu> {
public:
    GtkMenuModelMenu(GtkApplication* application, std::string title);
    ~GtkMenuModelMenu() override;
    GtkMenuModelMenu(const GtkMenuModelMenu&) = delete;
    GtkMenuModelMenu& operator=(const GtkMenuModelMenu&) = delete;

    std::string title() const override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::shared_ptr<MenuItem> addItem(const MenuItemSpec& spec) override;
    void addSeparator() override;
    std::vector<std::shared_ptr<MenuItem>> items() const override;
    void setWillOpen(std::function<void()> willOpen) override { willOpen_ = std::move(willOpen); }

    GMenuModel* model() const { return G_MENU_MODEL(root_); }
    // "app.menu-shown-<n>".
    std::string shownAction() const { return "app." + shownActionName_; }
    // The platform's own update, run before the menu's hook each time it opens.
    void setPlatformWillOpen(std::function<void()> willOpen) { platformWillOpen_ = std::move(willOpen); }
    // A last section the platform fills (created on first use).
    GMenu* trailingSection();
    // Every item's accelerator again, in this menu and its submenus.
    void applyAccelerators() const;

private:
    struct Entry {
        std::shared_ptr<GtkMenuModelItem> item;
        GMenu* section;  // null for separators
        int position;
    };
    void replaceEntry(const GtkMenuModelItem& item);

    static void onShownChanged(GSimpleAction* action, GVariant* value, gpointer self);

    GtkApplication* application_;
    std::string title_;
    GMenu* root_;
    GMenu* section_;  // the section new items go to
    GMenu* trailing_ = nullptr;
    std::vector<Entry> entries_;
    std::string shownActionName_;
    GSimpleAction* shown_;
    std::function<void()> willOpen_;
    std::function<void()> platformWillOpen_;
};

}  // namespace pellora
