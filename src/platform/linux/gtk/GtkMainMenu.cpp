/*
 * Installs the menu bar and a Windows menu built from GMenu models, and passes window key presses
 * through an optional key handler. One app action with an int32 index presents a window: when the
 * Windows menu is about to open, its trailing section is rebuilt with one item per visible window,
 * and listed_ keeps weak references in that order so the index finds the window. Every window,
 * present at construction or added later, gets a key-press handler; the destructor disconnects
 * handlers, clears the menu bar and removes the action before dropping its references.
 */
#include "platform/linux/gtk/GtkMainMenu.h"

#include "base/Weak.h"

namespace pellora {

namespace {

constexpr const char* kPresentWindowAction = "menu-present-window";

}  // namespace

GtkMainMenu::GtkMainMenu(GtkApplicationPort& application)
    : application_(application),
      gtkApplication_(GTK_APPLICATION(g_object_ref(application.gtkApplication()))),
      presentWindow_(g_simple_action_new(kPresentWindowAction, G_VARIANT_TYPE_INT32)) {
    g_signal_connect(presentWindow_, "activate", G_CALLBACK(onPresentWindow), this);
    g_action_map_add_action(G_ACTION_MAP(gtkApplication_), G_ACTION(presentWindow_));
    g_signal_connect(gtkApplication_, "window-added", G_CALLBACK(onWindowAdded), this);
    for (GList* item = gtk_application_get_windows(gtkApplication_); item; item = item->next) {
        watchKeys(GTK_WINDOW(item->data));
    }
}

GtkMainMenu::~GtkMainMenu() {
    for (GList* item = gtk_application_get_windows(gtkApplication_); item; item = item->next) {
        g_signal_handlers_disconnect_by_data(item->data, this);
    }
    g_signal_handlers_disconnect_by_data(gtkApplication_, this);
    gtk_application_set_menubar(gtkApplication_, nullptr);
    // The menus are dropped only after the menu bar no longer points at their model.
    main_.reset();
    windowsMenu_.reset();
    g_action_map_remove_action(G_ACTION_MAP(gtkApplication_), kPresentWindowAction);
    g_signal_handlers_disconnect_by_data(presentWindow_, this);
    g_object_unref(presentWindow_);
    g_object_unref(gtkApplication_);
}

std::shared_ptr<Menu> GtkMainMenu::makeMenu(const std::string& title) {
    return std::make_shared<GtkMenuModelMenu>(gtkApplication_, title);
}

void GtkMainMenu::setMainMenu(std::shared_ptr<Menu> menu) {
    main_ = std::dynamic_pointer_cast<GtkMenuModelMenu>(menu);
    gtk_application_set_menubar(gtkApplication_, main_ ? main_->model() : nullptr);
    // Setting the menu bar also registers every shown shortcut as an accelerator, editing
    // keys included; put back the items' own choice.
    if (main_) main_->applyAccelerators();
}

void GtkMainMenu::setWindowsMenu(std::shared_ptr<Menu> menu) {
    windowsMenu_ = std::dynamic_pointer_cast<GtkMenuModelMenu>(menu);
    // A menu that is not a GtkMenuModelMenu casts to null and leaves no Windows menu.
    if (!windowsMenu_) return;
    windowsMenu_->trailingSection();
    // The menu is held weakly because it stores this callback itself; a menu already gone lists
    // nothing.
    std::weak_ptr<GtkMenuModelMenu> weakMenu = windowsMenu_;
    windowsMenu_->setPlatformWillOpen(weakClosure(weak_from_this(), [weakMenu](GtkMainMenu& self) {
        if (auto menu = weakMenu.lock()) self.listWindows(*menu);
    }));
}

void GtkMainMenu::listWindows(GtkMenuModelMenu& menu) {
    GMenu* section = menu.trailingSection();
    // The section and listed_ are cleared together, so each item's target is its position in
    // listed_: the third visible window gets index 2.
    g_menu_remove_all(section);
    listed_.clear();
    for (const auto& window : application_.windows()) {
        // Hidden windows get no item and take no index.
        if (!window->isVisible()) continue;
        GMenuItem* entry = g_menu_item_new(window->title().c_str(), nullptr);
        g_menu_item_set_action_and_target_value(entry, (std::string("app.") + kPresentWindowAction).c_str(),
                                                g_variant_new_int32(static_cast<gint32>(listed_.size())));
        g_menu_append_item(section, entry);
        g_object_unref(entry);
        listed_.push_back(window);
    }
}

void GtkMainMenu::watchKeys(GtkWindow* window) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
}

void GtkMainMenu::onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self) {
    static_cast<GtkMainMenu*>(self)->watchKeys(window);
}

gboolean GtkMainMenu::onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self) {
    auto& handler = static_cast<GtkMainMenu*>(self)->keyHandler_;
    // Without a handler, returning FALSE leaves the key to GTK's usual processing.
    if (!handler) return FALSE;
    // The window's own first step (mnemonics, then accelerators) with the handler around
    // it; unanswered keys go on to the focused widget as usual.
    return handler([window, event] { return gtk_window_activate_key(GTK_WINDOW(window), event) != FALSE; });
}

void GtkMainMenu::onPresentWindow(GSimpleAction*, GVariant* index, gpointer self) {
    auto& listed = static_cast<GtkMainMenu*>(self)->listed_;
    const auto position = static_cast<std::size_t>(g_variant_get_int32(index));
    // An index beyond the current list is ignored, and so is a window that no longer locks.
    if (position >= listed.size()) return;
    if (auto window = listed[position].lock()) window->makeKeyAndOrderFrontRegardless();
}

}  // namespace pellora
