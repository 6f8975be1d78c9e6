/*
 * Each menu builds a GMenu of sections, with one entry per item, and keeps its item records for
 * updates and accelerators. An item's changed hook brings it back through replaceEntry. The menu's
 * shown action is flipped by GTK when the menu opens, and that runs the platform hook and then the
 * application hook.
 */
#include "platform/linux/gtk/GtkMenuModelMenu.h"

#include "base/Weak.h"

namespace pellora {

namespace {

// One counter for all menus, so every shown action has its own name, starting at "menu-shown-1".
std::string nextShownActionName() {
    static unsigned next = 0;
    return "menu-shown-" + std::to_string(++next);
}

// The returned section is borrowed; it stays valid while root holds it.
GMenu* appendSection(GMenu* root) {
    GMenu* section = g_menu_new();
    g_menu_append_section(root, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);  // the root keeps it
    return section;
}

}  // namespace

GtkMenuModelMenu::GtkMenuModelMenu(GtkApplication* application, std::string title)
    : application_(GTK_APPLICATION(g_object_ref(application))),
      title_(std::move(title)),
      root_(g_menu_new()),
      section_(appendSection(root_)),
      shownActionName_(nextShownActionName()),
      shown_(g_simple_action_new_stateful(shownActionName_.c_str(), nullptr, g_variant_new_boolean(FALSE))) {
    // With a change-state handler connected, GLib no longer applies requested states itself;
    // onShownChanged has to set them.
    g_signal_connect(shown_, "change-state", G_CALLBACK(onShownChanged), this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(shown_));
}

GtkMenuModelMenu::~GtkMenuModelMenu() {
    g_action_map_remove_action(G_ACTION_MAP(application_), shownActionName_.c_str());
    g_signal_handlers_disconnect_by_data(shown_, this);
    g_object_unref(shown_);
    entries_.clear();
    g_object_unref(root_);
    g_object_unref(application_);
}

std::shared_ptr<MenuItem> GtkMenuModelMenu::addItem(const MenuItemSpec& spec) {
    auto item = std::make_shared<GtkMenuModelItem>(application_, spec);
    std::weak_ptr<GtkMenuModelItem> weakItem = item;
    // The item is captured weakly, so the hook stored inside the item does not keep the item
    // alive. weak_from_this needs the menu to be held by a shared_ptr.
    item->setChanged(weakClosure(weak_from_this(), [weakItem](GtkMenuModelMenu& menu) {
        if (auto changed = weakItem.lock()) menu.replaceEntry(*changed);
    }));
    GMenuItem* entry = item->makeEntry();
    g_menu_append_item(section_, entry);
    g_object_unref(entry);
    // Position counts within the current section: the third item after a separator gets 2.
    entries_.push_back({item, section_, g_menu_model_get_n_items(G_MENU_MODEL(section_)) - 1});
    return item;
}

void GtkMenuModelMenu::addSeparator() {
    // Separators get a null section, so replaceEntry skips them, and items after them go into a
    // fresh section.
    entries_.push_back({GtkMenuModelItem::separator(), nullptr, 0});
    section_ = appendSection(root_);
}

std::vector<std::shared_ptr<MenuItem>> GtkMenuModelMenu::items() const {
    std::vector<std::shared_ptr<MenuItem>> items;
    for (const auto& entry : entries_) items.push_back(entry.item);
    return items;
}

GMenu* GtkMenuModelMenu::trailingSection() {
    if (!trailing_) trailing_ = appendSection(root_);
    return trailing_;
}

void GtkMenuModelMenu::applyAccelerators() const {
    for (const auto& entry : entries_) {
        entry.item->applyAccelerator();
        if (auto submenu = std::dynamic_pointer_cast<GtkMenuModelMenu>(entry.item->submenu())) {
            submenu->applyAccelerators();
        }
    }
}

// Removing and inserting at the same index keeps the entry's place among its neighbours.
void GtkMenuModelMenu::replaceEntry(const GtkMenuModelItem& item) {
    for (const auto& entry : entries_) {
        if (entry.item.get() != &item || !entry.section) continue;
        GMenuItem* replacement = item.makeEntry();
        g_menu_remove(entry.section, entry.position);
        g_menu_insert_item(entry.section, entry.position, replacement);
        g_object_unref(replacement);
    }
}

// Reads the old state before setting the new one, because only an opening (false to true) runs the
// hooks.
void GtkMenuModelMenu::onShownChanged(GSimpleAction* action, GVariant* value, gpointer self) {
    auto* menu = static_cast<GtkMenuModelMenu*>(self);
    GVariant* previous = g_action_get_state(G_ACTION(action));
    const bool wasShown = g_variant_get_boolean(previous);
    g_variant_unref(previous);
    g_simple_action_set_state(action, value);
    // GTK reports a shown menu again when its item is activated; update once per opening.
    if (!g_variant_get_boolean(value) || wasShown) return;
    // Holds the menu alive while the hooks run, since they may drop it.
    auto keep = menu->shared_from_this();
    if (menu->platformWillOpen_) menu->platformWillOpen_();
    if (menu->willOpen_) menu->willOpen_();
}

}  // namespace pellora
