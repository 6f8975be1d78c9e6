/*
 * Checks GtkMainMenu as built on a GtkApplicationPort. The fixture builds a small menu bar through
 * the Menu API and binds each title to a localization function, so switching the desktop language
 * retitles the items. It also replaces the window's content with two entries. Helpers read back
 * the GMenuModel labels, item actions and accelerators, and the GtkMenuBar actually shown in the
 * window. Keys are synthesized and dispatched at once, so action effects can be checked right
 * after each press. A subclass adds a web view, to check copy and paste in a page and the absence
 * of a context menu.
 */
#include "platform/linux/gtk/GtkMainMenu.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "fakes/FakeUserDefaults.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/SharedWebViewFactory.h"
#include "platform/linux/webkit/WebKitWebViewPort.h"
#include "shell/NativeMenuLocalization.h"
#include "shell/ShellMainMenu.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

namespace pellora {
namespace {

using testing::iterateUntil;

// The labels of a menu model, sections flattened.
std::vector<std::string> labels(GMenuModel* model) {
    std::vector<std::string> found;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        // A section link is followed recursively and its labels are spliced in place. The link is
        // a new reference, so it is released afterwards.
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            for (auto& label : labels(section)) found.push_back(label);
            g_object_unref(section);
            continue;
        }
        gchar* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        // An item with no label attribute contributes an empty string, so positions still line up
        // with the model's items.
        found.emplace_back(label ? label : "");
        g_free(label);
    }
    return found;
}

std::string accelOf(GtkApplication* application, const std::string& action) {
    gchar** accels = gtk_application_get_accels_for_action(application, action.c_str());
    // The returned array is NULL-terminated and may be empty, in which case accels[0] is null and
    // the result is an empty string.
    std::string first = accels[0] ? accels[0] : "";
    g_strfreev(accels);
    return first;
}

void findMenuBar(GtkWidget* widget, gpointer found) {
    // Called for every child, including internal ones. If more than one menu bar exists, the last
    // one found is kept.
    if (GTK_IS_MENU_BAR(widget)) *static_cast<GtkWidget**>(found) = widget;
}

// Sends a key press and its release to the window, as the display server would.
void pressKey(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        // The event frees key.string along with itself, so an owned empty string is stored rather
        // than a literal.
        event->key.string = g_strdup("");
        GdkKeymapKey* entries = nullptr;
        gint count = 0;
        // The keymap lists entries for the lowercase keysym. An uppercase GDK_KEY_N is therefore
        // looked up as n, and the Shift state carries the case.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), gdk_keyval_to_lower(keyval),
                                              &entries, &count) && count > 0) {
            event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
        }
        g_free(entries);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // gtk_main_do_event handles the event before returning. Actions triggered by the key have
        // therefore already run when pressKey returns, as the checks on chosen rely on.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

void ctrl(GtkWindow* window, guint keyval) { pressKey(window, keyval, GDK_CONTROL_MASK); }

class GtkMainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        // The fake defaults are installed before the application exists and removed in TearDown
        // only after it is destroyed.
        UserDefaults::setStandard(&defaults);
        application = std::make_unique<GtkApplicationPort>("com.pellora.test.menu");
        menu = std::make_shared<GtkMainMenu>(*application);
        gtk = application->gtkApplication();
        build();
        window = application->createWindow(WindowOptions{{600, 400}, std::nullopt, "Engine"});
        gtkWindow = GtkNativeWindow::of(*window).gtkWindow();
        // The test's own widgets take the place of the window's content.
        content = GTK_WIDGET(g_object_ref(gtk_bin_get_child(GTK_BIN(gtkWindow))));
        // The extra reference keeps the original content alive once the window drops its own.
        // TearDown releases it.
        gtk_container_remove(GTK_CONTAINER(gtkWindow), content);
        gtk_container_add(GTK_CONTAINER(gtkWindow), box);
        gtk_widget_show_all(GTK_WIDGET(gtkWindow));
        gtk_window_present(gtkWindow);
        // Focus and key events need a mapped window, so setup waits for mapping before any test
        // runs.
        ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtkWindow)); }));
    }
    void TearDown() override {
        // If SetUp skipped before creating the application, there is nothing to tear down.
        if (!application) return;
        // The window is closed and released before the menu and the application, which created it.
        window->close();
        window.reset();
        g_object_unref(content);
        menu.reset();
        application.reset();
        UserDefaults::setStandard(nullptr);
    }

    // A reduced shell menu: File (New Window, Compact Window) and Edit (Copy), titled in
    // the desktop language.
    void build() {
        localization = NativeMenuLocalization::make();
        auto bar = menu->makeMenu("MainMenu");
        // Uses the title function once for the initial title, then hands it to the localization so
        // it can be called again when the language changes.
        auto bound = [&](Menu& in, std::function<std::string()> title, MenuItemSpec spec) {
            spec.title = title();
            auto item = in.addItem(spec);
            localization->bind(item, std::move(title));
            return item;
        };
        fileMenu = menu->makeMenu("File");
        bound(*bar, [] { return localizedText(TextTable::menu, 0); }, {})->setSubmenu(fileMenu);
        newWindow = bound(*fileMenu, [] { return localizedText(TextTable::menu, 3); },
                          {.action = [this] { chosen.push_back({"new", ShellMainMenu::isPerformingKeyEquivalent}); },
                           .keyEquivalent = {"n"}});
        bound(*fileMenu, [] { return localizedText(TextMessage::compactWindowTitle); },
              {.action = [this] { chosen.push_back({"compact", ShellMainMenu::isPerformingKeyEquivalent}); },
               .keyEquivalent = {"n", true}});
        auto editMenu = menu->makeMenu("Edit");
        bound(*bar, [] { return localizedText(TextTable::menu, 1); }, {})->setSubmenu(editMenu);
        copy = bound(*editMenu, [] { return localizedText(TextTable::menu, 12); },
                     {.standardAction = StandardMenuAction::copy, .keyEquivalent = {"c"}});
        menu->setMainMenu(bar);
        // Making File the windows menu is why the open window's title is appended to it when the
        // menu is shown.
        menu->setWindowsMenu(fileMenu);
        menu->setKeyEquivalentHandler(&ShellMainMenu::performKeyEquivalent);

        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        source = gtk_entry_new();
        target = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(box), source);
        gtk_container_add(GTK_CONTAINER(box), target);
    }

    // The action an item of the menu model runs ("app.menu-item-<n>").
    std::string actionAt(GMenuModel* submenu, int index) {
        // Assumes the submenu's items all sit in its first section, as makeMenu lays them out in
        // this test.
        GMenuModel* section = g_menu_model_get_item_link(submenu, 0, G_MENU_LINK_SECTION);
        gchar* action = nullptr;
        g_menu_model_get_item_attribute(section, index, G_MENU_ATTRIBUTE_ACTION, "s", &action);
        std::string name = action ? action : "";
        g_free(action);
        g_object_unref(section);
        return name;
    }
    GMenuModel* submenuAt(int index) {
        GMenuModel* bar = gtk_application_get_menubar(gtk);
        // The bar's items also sit in its first section, and index picks File (0) or Edit (1)
        // there.
        GMenuModel* section = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SECTION);
        GMenuModel* submenu = g_menu_model_get_item_link(section, index, G_MENU_LINK_SUBMENU);
        g_object_unref(section);
        g_object_unref(submenu);  // the model keeps it
        return submenu;
    }
    std::vector<std::string> shownMenuBar() {
        GtkWidget* bar = nullptr;
        // gtk_container_forall also visits internal children, where a window's menu bar can sit.
        // Before one appears, the result is an empty list.
        gtk_container_forall(GTK_CONTAINER(gtkWindow), findMenuBar, &bar);
        std::vector<std::string> titles;
        if (!bar) return titles;
        GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
        for (GList* item = children; item; item = item->next) {
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
            titles.emplace_back(label ? label : "");
        }
        g_list_free(children);
        return titles;
    }

    FakeUserDefaults defaults;
    std::unique_ptr<GtkApplicationPort> application;
    std::shared_ptr<GtkMainMenu> menu;
    GtkApplication* gtk = nullptr;
    std::shared_ptr<NativeMenuLocalization> localization;
    std::shared_ptr<Menu> fileMenu;
    std::shared_ptr<MenuItem> newWindow;
    std::shared_ptr<MenuItem> copy;
    std::vector<std::pair<std::string, bool>> chosen;  // (item, during a key equivalent)
    std::shared_ptr<NativeWindow> window;
    GtkWindow* gtkWindow = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* content = nullptr;
    GtkWidget* source = nullptr;
    GtkWidget* target = nullptr;
};

TEST_F(GtkMainMenuTest, TheMenuBarShowsEnglishThenGermanAfterTheLanguageChanges) {
    // The model has English titles at once, but the shown bar is filled in asynchronously, so it
    // is waited for.
    EXPECT_EQ(labels(gtk_application_get_menubar(gtk)), (std::vector<std::string>{"File", "Edit"}));
    EXPECT_EQ(labels(submenuAt(0)), (std::vector<std::string>{"New Window", "Compact Window"}));
    ASSERT_TRUE(iterateUntil([&] { return shownMenuBar() == std::vector<std::string>{"File", "Edit"}; }));

    ASSERT_TRUE(setDesktopLocale("de", defaults));
    const std::vector<std::string> german{localizedText(TextTable::menu, 0, "de"),
                                          localizedText(TextTable::menu, 1, "de")};
    // Guards the test's meaning: if the German title matched the English one, the switch would not
    // be observable.
    ASSERT_NE(german[0], "File");
    EXPECT_EQ(labels(gtk_application_get_menubar(gtk)), german);
    EXPECT_EQ(labels(submenuAt(0)).at(0), localizedText(TextTable::menu, 3, "de"));
    EXPECT_TRUE(iterateUntil([&] { return shownMenuBar() == german; }));
}

TEST_F(GtkMainMenuTest, ShortcutsAreAcceleratorsExceptEditingKeysWhichOnlyShow) {
    const std::string newAction = actionAt(submenuAt(0), 0), compactAction = actionAt(submenuAt(0), 1),
                      copyAction = actionAt(submenuAt(1), 0);
    // <Primary> is GTK's portable name for Ctrl on this platform.
    EXPECT_EQ(accelOf(gtk, newAction), "<Primary>n");
    EXPECT_EQ(accelOf(gtk, compactAction), "<Primary><Shift>n");
    EXPECT_EQ(accelOf(gtk, copyAction), "");
    // Retitling puts a new entry in place; the accelerators stay as they were.
    ASSERT_TRUE(setDesktopLocale("de", defaults));
    EXPECT_EQ(accelOf(gtk, actionAt(submenuAt(0), 0)), "<Primary>n");
    EXPECT_EQ(accelOf(gtk, actionAt(submenuAt(1), 0)), "");

    gtk_widget_grab_focus(source);
    ctrl(gtkWindow, GDK_KEY_n);
    pressKey(gtkWindow, GDK_KEY_N, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    // substr(4) strips the "app." prefix, because the action group knows the action by its bare
    // name.
    g_action_group_activate_action(G_ACTION_GROUP(gtk), actionAt(submenuAt(0), 0).substr(4).c_str(), nullptr);
    // The two key presses run with the key-equivalent flag set, while the direct activation runs
    // without it.
    EXPECT_EQ(chosen, (std::vector<std::pair<std::string, bool>>{{"new", true}, {"compact", true}, {"new", false}}));
    // The flag is cleared again after each key equivalent.
    EXPECT_FALSE(ShellMainMenu::isPerformingKeyEquivalent);
}

TEST_F(GtkMainMenuTest, CtrlCAndCtrlVReachAFocusedEntryAndTheCopyItemCopiesFromIt) {
    gtk_entry_set_text(GTK_ENTRY(source), "from the entry");
    gtk_widget_grab_focus(source);
    // Ctrl+A selects the entry's text, which Ctrl+C then copies. The clipboard is filled
    // asynchronously, so the paste is checked by waiting.
    ctrl(gtkWindow, GDK_KEY_a);
    ctrl(gtkWindow, GDK_KEY_c);
    gtk_widget_grab_focus(target);
    ctrl(gtkWindow, GDK_KEY_v);
    EXPECT_TRUE(iterateUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(target))) == "from the entry"; }));

    // Chosen with the mouse, Copy copies the focused widget's selection.
    gtk_entry_set_text(GTK_ENTRY(source), "by the menu");
    gtk_widget_grab_focus(source);
    // An end position of -1 extends the selection to the end of the text.
    gtk_editable_select_region(GTK_EDITABLE(source), 0, -1);
    g_action_group_activate_action(G_ACTION_GROUP(gtk), actionAt(submenuAt(1), 0).substr(4).c_str(), nullptr);
    gtk_entry_set_text(GTK_ENTRY(target), "");
    gtk_widget_grab_focus(target);
    ctrl(gtkWindow, GDK_KEY_v);
    EXPECT_TRUE(iterateUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(target))) == "by the menu"; }));
}

// Setting the menu's shown action to true acts like opening the menu, which appends the current
// window titles to it.
TEST_F(GtkMainMenuTest, TheWindowsMenuListsOpenWindowsWhenItOpens) {
    window->setTitle("Pellora - This Mac");
    auto* shown = static_cast<GtkMenuModelMenu*>(fileMenu.get());
    g_action_group_change_action_state(G_ACTION_GROUP(gtk), shown->shownAction().substr(4).c_str(),
                                       g_variant_new_boolean(TRUE));
    EXPECT_EQ(labels(submenuAt(0)),
              (std::vector<std::string>{"New Window", "Compact Window", "Pellora - This Mac"}));
}

// An Engine web view in the window: its text fields take Ctrl+C and Ctrl+V, and a right
// click shows no context menu.
class GtkMainMenuWebViewTest : public GtkMainMenuTest {
protected:
    void SetUp() override {
        GtkMainMenuTest::SetUp();
        // If the base SetUp skipped, no window exists to put a web view in.
        if (IsSkipped()) return;
        // The cast assumes the shared factory builds WebKitWebViewPort instances.
        view = std::static_pointer_cast<WebKitWebViewPort>(testing::sharedWebViewFactory().makeWebView({}));
        GtkWidget* widget = GtkView::of(*view).widget();
        gtk_widget_set_size_request(widget, 400, 200);
        gtk_container_add(GTK_CONTAINER(box), widget);
        gtk_widget_show_all(GTK_WIDGET(gtkWindow));
        view->loadHTMLString("<input id=a value='from the page'><input id=b>", std::string("http://localhost/"));
        // Key tests need the inputs to exist, so setup waits until the document reports complete.
        ASSERT_TRUE(iterateUntil([&] { return evaluate("document.readyState") == "complete"; }));
        gtk_widget_grab_focus(widget);
    }
    void TearDown() override {
        // The web view widget is removed from the box before the view is released and the base
        // fixture tears the window down.
        if (view) gtk_container_remove(GTK_CONTAINER(box), GtkView::of(*view).widget());
        view.reset();
        GtkMainMenuTest::TearDown();
    }
    // Runs the script and waits for its answer. A non-string result, or no answer before
    // iterateUntil gives up, yields an empty string.
    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        view->evaluateJavaScript(script, [&](ScriptResult answer) {
            result = answer.value && answer.value->is_string() ? answer.value->get<std::string>() : "";
        });
        iterateUntil([&] { return result.has_value(); });
        return result.value_or("");
    }

    std::shared_ptr<WebKitWebViewPort> view;
};

TEST_F(GtkMainMenuWebViewTest, CtrlCThenCtrlVInAPageTextFieldCopiesAndPastes) {
    evaluate("document.getElementById('a').focus(); document.getElementById('a').setSelectionRange(0, 0); 'ok'");
    ctrl(gtkWindow, GDK_KEY_a);
    // "from the page" has 13 characters, so a selectionEnd of 13 shows that Ctrl+A selected the
    // whole field.
    ASSERT_TRUE(iterateUntil([&] { return evaluate("String(document.getElementById('a').selectionEnd)") == "13"; }));
    ctrl(gtkWindow, GDK_KEY_c);
    evaluate("document.getElementById('b').focus(); 'ok'");
    ctrl(gtkWindow, GDK_KEY_v);
    EXPECT_TRUE(iterateUntil([&] { return evaluate("document.getElementById('b').value") == "from the page"; }));
}

TEST_F(GtkMainMenuWebViewTest, ARightClickInTheEngineViewShowsNoContextMenu) {
    int requests = 0;
    // The emission hook counts every context-menu signal from any web view. Returning TRUE keeps
    // the hook installed until it is removed below.
    const guint hook = g_signal_add_emission_hook(
        g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return TRUE;
        },
        &requests, nullptr);
    GtkWidget* widget = GtkView::of(*view).widget();
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    // Button 3 is the right button. The release event is copied from the press so it has the same
    // window, position and device.
    press->button.button = 3;
    press->button.x = 50;
    press->button.y = 50;
    press->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gtk_main_do_event(press);
    GdkEvent* release = gdk_event_copy(press);
    release->type = GDK_BUTTON_RELEASE;
    gtk_main_do_event(release);
    gdk_event_free(press);
    gdk_event_free(release);
    // WebKit pops its menu up right after the signal, in the same dispatch.
    EXPECT_TRUE(iterateUntil([&] { return requests > 0; }));
    GList* toplevels = gtk_window_list_toplevels();
    int menus = 0;
    // A shown context menu is a visible toplevel whose child is a GtkMenu, so any such window
    // counts against the test.
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(item->data))) ++menus;
    }
    g_list_free(toplevels);
    // The hook is removed before the check, so a failing expectation cannot leave it installed for
    // later tests.
    g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook);
    EXPECT_EQ(menus, 0);
}

}  // namespace
}  // namespace pellora
