#include "platform/linux/webkit/UnhandledKeyTrap.h"

namespace pellora {

namespace {

bool duringInput() {
    GdkEvent* event = gtk_get_current_event();
    if (!event) return false;
    gdk_event_free(event);
    return true;
}

}  // namespace

UnhandledKeyTrap::UnhandledKeyTrap(GtkWidget* view)
    : view_(view), focusGrabs_(g_signal_connect(view, "grab-focus", G_CALLBACK(onGrabFocus), this)) {}

void UnhandledKeyTrap::arm() {
    if (!view_) return;
    lastKeyAt_ = EventLoop::main().uptime();
    GtkWidget* toplevel = gtk_widget_get_toplevel(view_);
    if (!GTK_IS_WINDOW(toplevel) || (controller_ && toplevel == toplevel_)) return;
    if (controller_) g_object_unref(controller_);
    toplevel_ = toplevel;
    controller_ = gtk_event_controller_key_new(toplevel);
    gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
    g_signal_connect(controller_, "key-pressed", G_CALLBACK(onKeyPressed), this);
}

void UnhandledKeyTrap::release() {
    if (controller_) g_object_unref(controller_);
    controller_ = nullptr;
    toplevel_ = nullptr;
    if (view_) g_signal_handler_disconnect(view_, focusGrabs_);
    view_ = nullptr;
}

gboolean UnhandledKeyTrap::onKeyPressed(GtkEventControllerKey*, guint, guint, GdkModifierType, UnhandledKeyTrap* self) {
    GdkEvent* event = gtk_get_current_event();
    const bool handedBack = event && event->key.window == gtk_widget_get_window(self->view_);
    // WebKit marked the view to pass its next key press on instead of sending it to the
    // page again; giving the key back to the view clears that mark, and the key ends there.
    if (handedBack) gtk_widget_event(self->view_, event);
    if (event) gdk_event_free(event);
    return handedBack;
}

void UnhandledKeyTrap::onGrabFocus(GtkWidget* view, UnhandledKeyTrap* self) {
    // A person's click or key comes with its event; WebKit's own grab follows a message
    // from the page.
    if (!self->lastKeyAt_ || duringInput() || gtk_widget_has_focus(view)) return;
    if (EventLoop::main().uptime() - *self->lastKeyAt_ < kFocusHold) g_signal_stop_emission_by_name(view, "grab-focus");
}

}  // namespace pellora
