// The connections panel's GTK window driven from the keyboard: rows reached with the arrow
// keys are chosen with Return or Space like a click, and a field that lost the focus to a
// disabled state gets it back, with Return submitting again.
#include "platform/linux/gtk/GtkConnectionWindow.h"

#include <gtest/gtest.h>

#include <vector>

#include "integration/platform/GtkTestEnvironment.h"

namespace pellora {
namespace {

using testing::iterateUntil;

// Records the tags of selected rows in order and counts submits. Every other callback does
// nothing, and closing is always allowed.
class RecordingDelegate final : public ConnectionWindowDelegate {
public:
    void selectConnection(int tag) override { selected.push_back(tag); }
    void makeDefault(int) override {}
    void addConnection() override {}
    void editConnection(int) override {}
    void removeConnection(int) override {}
    void submitEditor() override { ++submits; }
    void cancel() override {}
    void addressDidChange() override {}
    bool windowShouldClose() override { return true; }

    std::vector<int> selected;
    int submits = 0;
};

// Builds a list where tag 0 is the local row and every other tag is a remote one. Each row adds 58
// to both heights: three rows give a content height of 3 × 58 + 148 = 322 and a list height of 3 ×
// 58 + 52 = 226.
ConnectionWindowContent listOf(int rows) {
    ConnectionWindowContent content;
    content.title = "Engine connections";
    content.contentSize = Size{460, rows * 58.0 + 148};
    content.listHeight = rows * 58.0 + 52;
    content.addTitle = "Add remote Engine";
    content.cancelTitle = "Cancel";
    for (int tag = 0; tag < rows; ++tag) {
        ConnectionRowContent row;
        row.tag = tag;
        row.local = tag == 0;
        row.name = tag == 0 ? "This Computer" : "Lab " + std::to_string(tag);
        row.subtitle = "https://lab.example";
        row.accessibilityLabel = row.name + ", " + row.subtitle;
        content.rows.push_back(row);
    }
    return content;
}

// A key from the keyboard, queued with the display's events for the focused window.
void pressKey(GtkConnectionWindow& window, guint keyval) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.gtkWindow()));
    GdkDisplay* display = gdk_window_get_display(target);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Looks up a hardware keycode for the keyval and uses the first entry. When the keymap has no
    // entry for it, the keycode stays 0.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event releases its window when it is freed, so it needs a reference of its own.
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.keyval = keyval;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // gdk_event_put queues a copy that is handled on a later loop iteration, so callers must
        // wait with iterateUntil before checking any effect.
        gdk_event_put(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

class GtkConnectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        // The delegate is set before any content exists, so every control built by setContent
        // already reports to it.
        window.setDelegate(delegate);
    }
    void show(const ConnectionWindowContent& content) {
        window.setContent(content);
        window.makeKeyAndOrderFront();
        // Key events and focus only reach a mapped window, so the test waits for mapping before
        // driving it.
        ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gtkWindow())); }));
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    GtkConnectionWindow window;
};

// Down moves the focus from row 0 to row 1 and Return selects tag 1. Another Down and Space then
// select tag 2, so both keys act like a click on the focused row.
TEST_F(GtkConnectionWindowTest, ArrowKeysReachRowsAndReturnOrSpaceChoosesThem) {
    show(listOf(3));
    window.focusControl("connection-entry-0");
    ASSERT_EQ(window.focusedControl(), "connection-entry-0");
    pressKey(window, GDK_KEY_Down);
    ASSERT_TRUE(iterateUntil([&] { return window.focusedControl() == "connection-entry-1"; }));
    pressKey(window, GDK_KEY_Return);
    ASSERT_TRUE(iterateUntil([&] { return delegate->selected.size() == 1; }));
    EXPECT_EQ(delegate->selected, (std::vector<int>{1}));

    pressKey(window, GDK_KEY_Down);
    ASSERT_TRUE(iterateUntil([&] { return window.focusedControl() == "connection-entry-2"; }));
    pressKey(window, GDK_KEY_space);
    ASSERT_TRUE(iterateUntil([&] { return delegate->selected.size() == 2; }));
    EXPECT_EQ(delegate->selected, (std::vector<int>{1, 2}));
}

TEST_F(GtkConnectionWindowTest, AFieldDisabledWhileWorkRunsGetsTheFocusBackAndReturnSubmits) {
    ConnectionWindowContent content;
    content.title = "Add remote Engine";
    content.contentSize = Size{460, 430};
    content.cancelTitle = "Cancel";
    content.submitTitle = "Verify & connect";
    content.editor = ConnectionEditorContent{};
    content.editor->colorNames = {"Blue"};
    content.editor->colorTints = {Color{0, 0, 1, 1}};
    show(content);
    window.focusControl("connection-address");
    ASSERT_EQ(window.focusedControl(), "connection-address");

    // Disabling the focused field and the submit button drops the focus entirely, so
    // focusedControl reports nothing.
    for (const char* control : {"connection-address", "connection-submit"}) window.setControlEnabled(control, false);
    EXPECT_EQ(window.focusedControl(), std::nullopt);
    for (const char* control : {"connection-address", "connection-submit"}) window.setControlEnabled(control, true);
    window.focusControl("connection-address");
    EXPECT_EQ(window.focusedControl(), "connection-address");
    // Return pressed in the refocused address field must submit exactly once.
    pressKey(window, GDK_KEY_Return);
    ASSERT_TRUE(iterateUntil([&] { return delegate->submits == 1; }));
}

}  // namespace
}  // namespace pellora
