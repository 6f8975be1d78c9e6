// Performs the menu bar's standard actions where the keyboard is: editing commands on the
// focused widget of the active window (WebKit's editing commands in a web view, the
// widget's own clipboard signals in an entry or text view), and closing, minimizing,
// zooming and raising windows. Main thread only; stateless.
#pragma once

#include <gtk/gtk.h>

#include "platform/MainMenu.h"

namespace pellora {

class GtkFirstResponder {
public:
    GtkFirstResponder() = delete;

    static void perform(StandardMenuAction action, GtkApplication* application);
    // Whether the focused widget handles `action`'s key itself, so the shortcut must reach
    // the widget instead of being taken by the menu bar.
    static bool isEditingAction(StandardMenuAction action);

private:
    static void performEditing(StandardMenuAction action, GtkWidget* focus);
    static void arrangeInFront(GtkApplication* application);
    // The window with the keyboard (an alert or panel too), else the application's last.
    static GtkWindow* activeWindow(GtkApplication* application);
};

}  // namespace pellora
