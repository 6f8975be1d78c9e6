/*
 * Each menu item pairs a GAction in the application's action map with the GMenuItem entries its
 * menu builds through makeEntry. Activation runs either a standard action through
 * GtkFirstResponder or the item's own callback. Changes the model cannot make in place (title,
 * submenu, first check mark) call the changed hook so the owning menu swaps in a fresh entry.
 * Enabled and checked state go straight to the action. Separators have no application, action or
 * accelerator.
 */
#include "platform/linux/gtk/GtkMenuModelItem.h"

#include "platform/linux/gtk/GtkFirstResponder.h"
#include "platform/linux/gtk/GtkMenuModelMenu.h"

namespace pellora {

namespace {

// One counter for every item in the process, so names never repeat: the first item gets
// "menu-item-1", the next "menu-item-2".
std::string nextActionName() {
    static unsigned next = 0;
    return "menu-item-" + std::to_string(++next);
}

}  // namespace

std::shared_ptr<GtkMenuModelItem> GtkMenuModelItem::separator() {
    return std::shared_ptr<GtkMenuModelItem>(new GtkMenuModelItem());
}

// Takes its own reference on the application, released in the destructor; the action stays
// stateless until setChecked is first called.
GtkMenuModelItem::GtkMenuModelItem(GtkApplication* application, const MenuItemSpec& spec)
    : application_(GTK_APPLICATION(g_object_ref(application))), spec_(spec), actionName_(nextActionName()) {
    installAction(false);
    applyAccelerator();
}

// Separators own nothing to undo. The handler is disconnected so a late activation cannot reach a
// destroyed item.
GtkMenuModelItem::~GtkMenuModelItem() {
    if (!application_) return;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(application_, ("app." + actionName_).c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(application_), actionName_.c_str());
    g_signal_handlers_disconnect_by_data(action_, this);
    g_object_unref(action_);
    g_object_unref(application_);
}

// Adding an action under a name already in the map replaces the old one, so the name the menu
// entries point at stays valid.
void GtkMenuModelItem::installAction(bool stateful) {
    if (action_) {
        g_signal_handlers_disconnect_by_data(action_, this);
        g_object_unref(action_);
    }
    action_ = stateful ? g_simple_action_new_stateful(actionName_.c_str(), nullptr, g_variant_new_boolean(checked_))
                       : g_simple_action_new(actionName_.c_str(), nullptr);
    g_simple_action_set_enabled(action_, spec_.enabled);
    // Only activation changes anything: the check mark follows what the application sets.
    g_signal_connect(action_, "activate", G_CALLBACK(onActivate), this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_));
}

// Standard actions go through GtkFirstResponder and never reach the item's own callback.
void GtkMenuModelItem::onActivate(GSimpleAction*, GVariant*, gpointer self) {
    auto* item = static_cast<GtkMenuModelItem*>(self);
    if (item->spec_.standardAction != StandardMenuAction::none) {
        GtkFirstResponder::perform(item->spec_.standardAction, item->application_);
        return;
    }
    // The action may drop the menu, and this item with it.
    if (auto action = item->spec_.action) action();
}

void GtkMenuModelItem::setTitle(const std::string& title) {
    if (title == spec_.title) return;
    spec_.title = title;
    if (changed_) changed_();
}

// The first call swaps in a boolean-stateful action under the same name, starting from checked_,
// and asks for a new entry so the item shows as checkable. Later calls only set the state.
void GtkMenuModelItem::setChecked(bool checked) {
    if (!application_) return;
    checked_ = checked;
    if (!g_action_get_state_type(G_ACTION(action_))) {
        installAction(true);
        if (changed_) changed_();
    }
    g_simple_action_set_state(action_, g_variant_new_boolean(checked));
}

void GtkMenuModelItem::setEnabled(bool enabled) {
    spec_.enabled = enabled;
    if (action_) g_simple_action_set_enabled(action_, enabled);
}

void GtkMenuModelItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    submenu_ = std::move(submenu);
    if (changed_) changed_();
}

std::string GtkMenuModelItem::detailedAction() const {
    if (!application_ || submenu_) return "";
    return "app." + actionName_;
}

// Only the first character of the key is used, and Control always stands for the command modifier.
// An empty key gives no accelerator.
std::string GtkMenuModelItem::accelerator() const {
    if (spec_.keyEquivalent.key.empty()) return "";
    const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(spec_.keyEquivalent.key.front()));
    const auto modifiers = static_cast<GdkModifierType>(GDK_CONTROL_MASK | (spec_.keyEquivalent.shift ? GDK_SHIFT_MASK : 0));
    gchar* name = gtk_accelerator_name(keyval, modifiers);
    std::string accelerator = name;
    g_free(name);
    return accelerator;
}

void GtkMenuModelItem::applyAccelerator() const {
    const std::string action = detailedAction();
    if (action.empty()) return;
    const std::string accel = GtkFirstResponder::isEditingAction(spec_.standardAction) ? "" : accelerator();
    // A list that starts with null registers no keys, so editing shortcuts stay with the focused
    // widget.
    const char* accels[] = {accel.empty() ? nullptr : accel.c_str(), nullptr};
    gtk_application_set_accels_for_action(application_, action.c_str(), accels);
}

GMenuItem* GtkMenuModelItem::makeEntry() const {
    auto* sub = static_cast<GtkMenuModelMenu*>(submenu_.get());
    // A top-level item without a title shows its menu's title (the application menu).
    const std::string label = spec_.title.empty() && sub ? sub->title() : spec_.title;
    GMenuItem* entry = g_menu_item_new(label.c_str(), nullptr);
    if (sub) {
        g_menu_item_set_submenu(entry, sub->model());
        // GTK switches this action on while the submenu is open; a submenu entry carries no action
        // of its own.
        g_menu_item_set_attribute(entry, "submenu-action", "s", sub->shownAction().c_str());
        return entry;
    }
    g_menu_item_set_detailed_action(entry, detailedAction().c_str());
    // Shown beside the title; for editing actions only shown (see applyAccelerator).
    if (const std::string accel = accelerator(); !accel.empty()) {
        g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
    }
    return entry;
}

}  // namespace pellora
