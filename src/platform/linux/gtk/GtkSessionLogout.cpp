/*
 * Holds off a session log-out through the GNOME session manager and runs a stored action when
 * GtkApplication emits "query-end". setHeld records the wish in a shared State, and reconcile
 * turns the difference between the wish and the granted cookie into at most one Inhibit or
 * Uninhibit call at a time. Each Inhibit reply callback holds only a weak reference to the State,
 * so a reply that arrives after this object is gone hands its cookie straight back.
 */
#include "platform/linux/gtk/GtkSessionLogout.h"

#include <utility>

#include "base/Log.h"

namespace pellora {

namespace {

constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
// Passed as the flags argument of Inhibit; the name gives the kind of hold asked for.
constexpr guint kInhibitLogout = 1;

}  // namespace

GtkSessionLogout::GtkSessionLogout(GtkApplication* application)
    : application_(GTK_APPLICATION(g_object_ref(application))) {
    // The handler gets `this` as its data and is disconnected by data in the destructor, so it
    // never runs on a destroyed object.
    g_signal_connect(application_, "query-end", G_CALLBACK(+[](GtkApplication*, GtkSessionLogout* self) {
                         // Nothing happens at the session's end until onSessionEnding has stored
                         // an action.
                         if (self->ending_) self->ending_();
                     }),
                     this);
    // The registered application's session bus connection carries the hold, so the
    // session manager drops it by itself when the application ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_))) {
        // When the application has no session bus connection, bus stays null and reconcile never
        // asks for anything.
        state_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    }
}

GtkSessionLogout::~GtkSessionLogout() {
    // Releases a hold that was granted; a hold still being asked for is given back by the reply
    // callback, which then finds the State gone.
    if (state_->cookie) uninhibit(state_->bus, state_->cookie);
    state_->wanted = false;
    if (state_->bus) {
        // Sends what is queued (the release) without waiting on the main thread.
        g_dbus_connection_flush(state_->bus, nullptr, nullptr, nullptr);
        g_object_unref(state_->bus);
        state_->bus = nullptr;
    }
    // Must come before the unref below, since the handler's data is this object.
    g_signal_handlers_disconnect_by_data(application_, this);
    g_object_unref(application_);
}

void GtkSessionLogout::setHeld(bool held, const std::string& reason) {
    // Repeating the current wish does nothing, so the reason of a hold already asked for is not
    // replaced.
    if (held == state_->wanted) return;
    state_->wanted = held;
    state_->reason = reason;
    reconcile(state_);
}

void GtkSessionLogout::onSessionEnding(std::function<void()> action) { ending_ = std::move(action); }

void GtkSessionLogout::reconcile(const std::shared_ptr<State>& state) {
    // Only one Inhibit may be out. For example, setHeld(true) then setHeld(false) before the
    // reply: the second call stops here, the reply stores cookie 7, and its reconcile sees nothing
    // wanted and sends Uninhibit 7.
    if (!state->bus || state->inhibiting) return;  // the answer in flight reconciles again
    if (!state->wanted && state->cookie) {
        // The cookie is zeroed before the call, so heldCookie reads 0 at once and a later
        // reconcile cannot release the same hold twice.
        uninhibit(state->bus, std::exchange(state->cookie, 0u));
        return;
    }
    // Either nothing is wanted and nothing is held, or the wanted hold is already granted.
    if (!state->wanted || state->cookie) return;
    state->inhibiting = true;
    g_dbus_connection_call(
        state->bus, kSessionManager, kSessionManagerPath, kSessionManager, "Inhibit",
        g_variant_new("(susu)", "com.pellora.shell", 0u, state->reason.c_str(), kInhibitLogout), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMilliseconds, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership of the weak_ptr allocated for this call, so it is freed on every
            // path out of the callback.
            std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            guint cookie = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &cookie);
                g_variant_unref(reply);
            }
            // Fails only once the owning object, and with it the last strong reference, has been
            // destroyed.
            auto state = weak->lock();
            if (!state) {
                // Answered after the owner went away: give the hold straight back.
                if (cookie) uninhibit(G_DBUS_CONNECTION(source), cookie);
            } else {
                state->inhibiting = false;
                state->cookie = cookie;
                // failureLogged is never reset, so only the first failure in the object's lifetime
                // is logged.
                if (error && !state->failureLogged) {
                    state->failureLogged = true;
                    logLine(std::string("[shell] Cannot hold the session log-out: ") + error->message);
                }
                // Nothing more is asked after a failure until the wish changes again.
                if (!error || !state->wanted) reconcile(state);
            }
            if (error) g_error_free(error);
        },
        new std::weak_ptr<State>(state));
}

void GtkSessionLogout::uninhibit(GDBusConnection* bus, unsigned cookie) {
    if (!bus) return;
    // No reply is awaited, and a failed release is not reported.
    g_dbus_connection_call(bus, kSessionManager, kSessionManagerPath, kSessionManager, "Uninhibit",
                           g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kCallTimeoutMilliseconds, nullptr, nullptr, nullptr);
}

}  // namespace pellora
