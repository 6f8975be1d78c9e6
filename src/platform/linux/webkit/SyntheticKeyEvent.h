// A key press or release described by DevTools' Input.dispatchKeyEvent parameters, made
// into a GDK key event and handed to one web view directly: the key reaches that view's
// page even while another widget of the window (the Engine page) holds the keyboard
// focus. Main thread only; a value.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "base/Json.h"

namespace pellora {

class SyntheticKeyEvent {
public:
    // Absent for a type other than "keyDown"/"keyUp" or a key without a GDK key.
    static std::optional<SyntheticKeyEvent> fromDevTools(const Json& params);

    // The DOM event the page sees for it: "keydown" or "keyup".
    const char* domType() const { return press_ ? "keydown" : "keyup"; }
    // The DOM `key` value the page sees.
    const std::string& key() const { return key_; }

    // Sends the event to `view`. False when the view is not mapped: an unmapped view's page
    // would see only the release.
    bool sendTo(GtkWidget* view) const;

private:
    SyntheticKeyEvent(bool press, std::string key, guint keyval, GdkModifierType state)
        : press_(press), key_(std::move(key)), keyval_(keyval), state_(state) {}

    bool press_;
    std::string key_;
    guint keyval_;
    GdkModifierType state_;
};

}  // namespace pellora
