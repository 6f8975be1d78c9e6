// Dismissing a real GtkMessageDialog — an Escape key event, or the delete event a
// window manager's close button produces — answers the alert's cancel button, never the
// last button; an alert without one answers no button. For sheets on Engine windows,
// application-modal alerts and the connections panel's own sheet alike.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "integration/platform/GtkTestEnvironment.h"
#include "platform/linux/gtk/GtkAlerts.h"
#include "platform/linux/gtk/GtkApplicationPort.h"
#include "platform/linux/gtk/GtkConnectionWindow.h"

namespace pellora {
namespace {

using testing::iterateUntil;

enum class Dismissal { escape, closeButton };

// The one message dialog on screen.
GtkWidget* shownDialog() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
            found = GTK_WIDGET(item->data);
        }
    }
    g_list_free(toplevels);
    return found;
}

void dismiss(GtkWidget* dialog, Dismissal how) {
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (how == Dismissal::escape) {
        // A key press from the keyboard, queued with the display's other events: GTK
        // dispatches it to the dialog's key bindings as it would a key the X server sent.
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), GDK_KEY_Escape,
                                          &keys, &count);
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.keyval = GDK_KEY_Escape;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 9;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window))));
        g_free(keys);
        gdk_event_put(event);
        gdk_event_free(event);
        return;
    }
    // What GDK makes of the window manager's WM_DELETE_WINDOW (the title bar's close button).
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

class GtkAlertsTest : public ::testing::Test {
protected:
    void SetUp() override { PELLORA_REQUIRE_DISPLAY(); }

    // Shows an alert with `present`, dismisses the real dialog and answers what its
    // completion received.
    std::optional<int> dismissed(const std::function<void(std::function<void(int)>)>& present, Dismissal how) {
        std::optional<int> answer;
        present([&answer](int index) { answer = index; });
        GtkWidget* dialog = nullptr;
        EXPECT_TRUE(iterateUntil([&] { return (dialog = shownDialog()) && gdk_window_is_viewable(gtk_widget_get_window(dialog)); }));
        if (!dialog) return std::nullopt;
        dismiss(dialog, how);
        EXPECT_TRUE(iterateUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(iterateUntil([] { return shownDialog() == nullptr; }));
        return answer;
    }
};

TEST_F(GtkAlertsTest, EscapeAndTheCloseButtonAnswerTheCancelButton) {
    struct Case {
        AlertSpec alert;
        int expected;
    };
    const Case cases[] = {
        {AlertSpec{"Quit Pellora?", "Local tasks will be interrupted.", {"Quit Pellora", "Cancel"}, 1}, 1},
        {AlertSpec{"Switch Engine?", "Only this window will switch.", {"Cancel", "Switch"}, 0}, 0},
        // A lone "Continue" is no cancel button: dismissing it chooses nothing.
        {AlertSpec{"Welcome to the new Pellora.", "", {"Continue"}}, kNoAlertButton},
    };
    GtkApplicationPort application("com.pellora.test.alerts");
    auto engineWindow = application.createWindow(WindowOptions{});
    engineWindow->makeKeyAndOrderFrontRegardless();
    GtkConnectionWindow panel;
    panel.makeKeyAndOrderFront();
    GtkAlerts alerts;
    std::shared_ptr<ModalAlert> modal;

    for (const auto& c : cases) {
        const std::pair<const char*, std::function<void(std::function<void(int)>)>> presentations[] = {
            {"sheet", [&](auto done) { alerts.beginSheet(*engineWindow, c.alert, std::move(done)); }},
            {"modal", [&](auto done) { modal = alerts.beginModal(c.alert, std::move(done)); }},
            {"panel sheet", [&](auto done) { panel.beginSheet(c.alert, std::move(done)); }},
        };
        for (const auto& [where, present] : presentations) {
            for (Dismissal how : {Dismissal::escape, Dismissal::closeButton}) {
                SCOPED_TRACE(c.alert.messageText + " as " + where +
                             (how == Dismissal::escape ? ", Escape" : ", close button"));
                EXPECT_EQ(dismissed(present, how), c.expected);
            }
        }
        EXPECT_FALSE(engineWindow->hasAttachedSheet());
        EXPECT_FALSE(panel.hasAttachedSheet());
    }
    // Buttons still answer their own index.
    std::optional<int> chosen;
    panel.beginSheet(cases[1].alert, [&](int index) { chosen = index; });
    panel.endSheet(1);
    EXPECT_EQ(chosen, 1);
    engineWindow->close();
}

// The widget inside `root` whose accessible id is `id`.
GtkWidget* widgetWithAccessibleId(GtkWidget* root, const std::string& id) {
    const char* own = atk_object_get_accessible_id(gtk_widget_get_accessible(root));
    if (own && id == own) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* child = children; child && !found; child = child->next) {
        found = widgetWithAccessibleId(GTK_WIDGET(child->data), id);
    }
    g_list_free(children);
    return found;
}

TEST_F(GtkAlertsTest, TheCheckboxStateGoesWithTheChosenButton) {
    AlertSpec alert{"Uninstall Pellora?", "This will remove Pellora.", {"Uninstall", "Cancel"}, 1};
    alert.buttonAccessibilityIds = {"uninstall-confirm", "uninstall-cancel"};
    alert.checkbox = AlertCheckbox{"Also delete data", "uninstall-delete-data", false};
    GtkAlerts alerts;

    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "left unticked");
        std::optional<AlertAnswer> answer;
        auto modal = alerts.beginModalWithAnswer(alert, [&answer](AlertAnswer given) { answer = given; });
        GtkWidget* dialog = nullptr;
        ASSERT_TRUE(iterateUntil([&] { return (dialog = shownDialog()) != nullptr; }));
        GtkWidget* checkbox = widgetWithAccessibleId(dialog, "uninstall-delete-data");
        GtkWidget* confirm = widgetWithAccessibleId(dialog, "uninstall-confirm");
        ASSERT_TRUE(checkbox && GTK_IS_CHECK_BUTTON(checkbox));
        ASSERT_TRUE(confirm && widgetWithAccessibleId(dialog, "uninstall-cancel"));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(checkbox)), "Also delete data");
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(checkbox)));
        if (tick) gtk_button_clicked(GTK_BUTTON(checkbox));
        gtk_button_clicked(GTK_BUTTON(confirm));
        ASSERT_TRUE(iterateUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->button, 0);
        EXPECT_EQ(answer->checked, tick);
        EXPECT_TRUE(iterateUntil([] { return shownDialog() == nullptr; }));
    }

    // Escape answers Cancel, whatever the box shows.
    std::optional<AlertAnswer> answer;
    auto modal = alerts.beginModalWithAnswer(alert, [&answer](AlertAnswer given) { answer = given; });
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(iterateUntil([&] { return (dialog = shownDialog()) && gdk_window_is_viewable(gtk_widget_get_window(dialog)); }));
    gtk_button_clicked(GTK_BUTTON(widgetWithAccessibleId(dialog, "uninstall-delete-data")));
    dismiss(dialog, Dismissal::escape);
    ASSERT_TRUE(iterateUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->button, 1);
}

}  // namespace
}  // namespace pellora
