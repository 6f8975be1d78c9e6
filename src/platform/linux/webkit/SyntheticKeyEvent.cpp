/*
 * Turns DevTools key-event parameters into a GDK key event and sends it straight to one widget.
 * fromDevTools() checks type, key and modifiers, and maps the key through a fixed table of 14
 * named keys; any other key yields no event. sendTo() builds the GDK event with the keymap's
 * hardware keycode and the seat's keyboard, then delivers it with gtk_widget_event, which bypasses
 * the window's focus.
 */
#include "platform/linux/webkit/SyntheticKeyEvent.h"

#include <array>
#include <utility>

namespace pellora {

namespace {

// DOM key values the agent sends and their GDK keys. Shift+Tab is Tab with the Shift
// modifier: GDK's ISO_Left_Tab would reach the page as "Unidentified".
constexpr std::array<std::pair<const char*, guint>, 14> kKeys{{
    {"Enter", GDK_KEY_Return},
    {"Tab", GDK_KEY_Tab},
    {" ", GDK_KEY_space},
    {"PageUp", GDK_KEY_Page_Up},
    {"PageDown", GDK_KEY_Page_Down},
    {"Escape", GDK_KEY_Escape},
    {"Backspace", GDK_KEY_BackSpace},
    {"Delete", GDK_KEY_Delete},
    {"ArrowUp", GDK_KEY_Up},
    {"ArrowDown", GDK_KEY_Down},
    {"ArrowLeft", GDK_KEY_Left},
    {"ArrowRight", GDK_KEY_Right},
    {"Home", GDK_KEY_Home},
    {"End", GDK_KEY_End},
}};

// DevTools modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
GdkModifierType stateOf(int modifiers) {
    // For example, DevTools modifiers 10 (Ctrl 2 + Shift 8) give GDK_CONTROL_MASK |
    // GDK_SHIFT_MASK, and higher bits are ignored.
    int state = 0;
    if (modifiers & 1) state |= GDK_MOD1_MASK;
    if (modifiers & 2) state |= GDK_CONTROL_MASK;
    if (modifiers & 4) state |= GDK_META_MASK;
    if (modifiers & 8) state |= GDK_SHIFT_MASK;
    return static_cast<GdkModifierType>(state);
}

// An exact, case-sensitive match over the table, so "enter" or a single letter gives no keyval.
std::optional<guint> keyvalOf(const std::string& key) {
    for (const auto& [name, keyval] : kKeys)
        if (key == name) return keyval;
    return std::nullopt;
}

}  // namespace

std::optional<SyntheticKeyEvent> SyntheticKeyEvent::fromDevTools(const Json& params) {
    // A missing type or key becomes null and fails the check below. A missing modifiers counts as
    // 0, but a non-integer one rejects the event.
    const Json& type = params.contains("type") ? params["type"] : Json();
    const Json& key = params.contains("key") ? params["key"] : Json();
    const Json& modifiers = params.contains("modifiers") ? params["modifiers"] : Json(0);
    if (!key.is_string() || !modifiers.is_number_integer() || (type != "keyDown" && type != "keyUp")) return std::nullopt;
    const std::optional<guint> keyval = keyvalOf(key.get<std::string>());
    if (!keyval) return std::nullopt;
    return SyntheticKeyEvent(type == "keyDown", key.get<std::string>(), *keyval, stateOf(modifiers.get<int>()));
}

bool SyntheticKeyEvent::sendTo(GtkWidget* view) const {
    GdkWindow* window = gtk_widget_get_window(view);
    // The window must exist, because the event carries a reference to it.
    if (!gtk_widget_get_mapped(view) || !window) return false;
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkEvent* event = gdk_event_new(press_ ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    // Referenced because freeing the event releases both the window and the string.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    // Marked as not sent, so it is handled like an event from the device.
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state_;
    event->key.keyval = keyval_;
    event->key.string = g_strdup("");
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    // WebKit reads the physical key (the DOM `code`) from the hardware keycode.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval_, &entries, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
        event->key.group = static_cast<guint8>(entries[0].group);
    }
    g_free(entries);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // gtk_main_do_event would deliver it to the window's focus widget instead.
    gtk_widget_event(view, event);
    gdk_event_free(event);
    return true;
}

}  // namespace pellora
