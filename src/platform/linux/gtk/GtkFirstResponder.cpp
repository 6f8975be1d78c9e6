/*
 * Carries out the standard menu actions. Arrange-in-front presents every visible application
 * window, close, minimize and zoom act on the active window, and any other action goes to that
 * window's focused widget. There a WebKit web view runs the matching editing command, while other
 * widgets get their own clipboard key-binding signal or a select-all. isEditingAction reports
 * whether an action has a WebKit command.
 */
#include "platform/linux/gtk/GtkFirstResponder.h"

#include <webkit2/webkit2.h>

#include <vector>

namespace pellora {

namespace {

// Maps the six editing actions to WebKit command names; nullptr for every other action is what
// isEditingAction tests.
const char* webKitCommand(StandardMenuAction action) {
    switch (action) {
        case StandardMenuAction::undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case StandardMenuAction::redo: return WEBKIT_EDITING_COMMAND_REDO;
        case StandardMenuAction::cut: return WEBKIT_EDITING_COMMAND_CUT;
        case StandardMenuAction::copy: return WEBKIT_EDITING_COMMAND_COPY;
        case StandardMenuAction::paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case StandardMenuAction::selectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default: return nullptr;
    }
}

// The key-binding signal GTK's editable widgets (entries, text views, labels) run for the
// same shortcut; GTK 3 widgets have no undo.
const char* clipboardSignal(StandardMenuAction action) {
    switch (action) {
        case StandardMenuAction::cut: return "cut-clipboard";
        case StandardMenuAction::copy: return "copy-clipboard";
        case StandardMenuAction::paste: return "paste-clipboard";
        default: return nullptr;
    }
}

// Emits only when the widget's type declares the signal, so a widget without clipboard support, or
// an action with no signal such as undo, is ignored.
void emitIfDefined(GtkWidget* widget, const char* signal) {
    if (signal && g_signal_lookup(signal, G_OBJECT_TYPE(widget))) g_signal_emit_by_name(widget, signal);
}

}  // namespace

bool GtkFirstResponder::isEditingAction(StandardMenuAction action) { return webKitCommand(action) != nullptr; }

// Takes the first toplevel reporting focus, which may be a dialog outside the application's list;
// the application's own active window is the fallback.
GtkWindow* GtkFirstResponder::activeWindow(GtkApplication* application) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* active = nullptr;
    for (GList* item = toplevels; item && !active; item = item->next) {
        if (gtk_window_is_active(GTK_WINDOW(item->data))) active = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return active ? active : gtk_application_get_active_window(application);
}

void GtkFirstResponder::perform(StandardMenuAction action, GtkApplication* application) {
    // Handled before the active-window lookup because it acts on all windows and needs none
    // focused.
    if (action == StandardMenuAction::arrangeInFront) return arrangeInFront(application);
    GtkWindow* window = activeWindow(application);
    if (!window) return;
    switch (action) {
        case StandardMenuAction::performClose: gtk_window_close(window); break;
        case StandardMenuAction::performMiniaturize: gtk_window_iconify(window); break;
        case StandardMenuAction::performZoom:
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
            break;
        default:
            // Every action not matched above reaches the focused widget; a window without a focus
            // widget ignores it.
            if (GtkWidget* focus = gtk_window_get_focus(window)) performEditing(action, focus);
            break;
    }
}

void GtkFirstResponder::performEditing(StandardMenuAction action, GtkWidget* focus) {
    // A web view gets WebKit's command or nothing; it never falls through to the GTK signals.
    if (WEBKIT_IS_WEB_VIEW(focus)) {
        if (const char* command = webKitCommand(action)) {
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
        }
        return;
    }
    // Undo and redo have no clipboard signal, so outside a web view they do nothing.
    if (action != StandardMenuAction::selectAll) return emitIfDefined(focus, clipboardSignal(action));
    // Editable widgets select from 0 to -1, which means the whole text; otherwise a widget with a
    // select-all signal, such as a text view, gets it with TRUE as its select flag.
    if (GTK_IS_EDITABLE(focus)) {
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
    } else if (g_signal_lookup("select-all", G_OBJECT_TYPE(focus))) {
        g_signal_emit_by_name(focus, "select-all", TRUE);
    }
}

void GtkFirstResponder::arrangeInFront(GtkApplication* application) {
    // Most recently focused first: raise from the back so the front window stays in front.
    std::vector<GtkWindow*> windows;
    for (GList* item = gtk_application_get_windows(application); item; item = item->next) {
        // Hidden windows are skipped so arranging never shows them.
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) windows.push_back(GTK_WINDOW(item->data));
    }
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) gtk_window_present(*it);
}

}  // namespace pellora
