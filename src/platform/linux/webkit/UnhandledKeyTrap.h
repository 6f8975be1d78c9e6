// Keeps the keys sent straight to a web view inside it. WebKit hands a key press its page
// did not handle back to GTK's main event dispatch (for the window's shortcuts), which
// gives every key event to the toplevel window and from there to the window's focus
// widget: the Engine page, which never asked for it. A capture-phase key controller on the
// toplevel claims such a hand-back first (it alone is addressed to the view's own window;
// a person's keys are addressed to the toplevel) and gives it back to the view, which lets
// it drop. A key the page lets leave it (Shift+Tab before its first field) also makes
// WebKit take the window's focus for the view, away from the Engine page: a focus grab
// without an input event of the window's own, for a moment after a key was sent, is
// refused. Main thread only; owned by the browser host while its view lives.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "base/EventLoop.h"

namespace pellora {

class UnhandledKeyTrap {
public:
    // How long after a key was sent a focus grab it caused is refused.
    static constexpr Duration kFocusHold = std::chrono::seconds(1);

    explicit UnhandledKeyTrap(GtkWidget* view);
    ~UnhandledKeyTrap() { release(); }
    UnhandledKeyTrap(const UnhandledKeyTrap&) = delete;
    UnhandledKeyTrap& operator=(const UnhandledKeyTrap&) = delete;

    // Watches the view's current toplevel; called before each key is sent.
    void arm();
    // Stops watching (the view is going away).
    void release();

private:
    static gboolean onKeyPressed(GtkEventControllerKey*, guint, guint, GdkModifierType, UnhandledKeyTrap* self);
    static void onGrabFocus(GtkWidget* view, UnhandledKeyTrap* self);

    GtkWidget* view_;
    gulong focusGrabs_ = 0;
    GtkWidget* toplevel_ = nullptr;
    GtkEventController* controller_ = nullptr;
    std::optional<Duration> lastKeyAt_;
};

}  // namespace pellora
