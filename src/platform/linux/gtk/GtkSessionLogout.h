// Holds a session log-out by asking the session manager (org.gnome.SessionManager) over
// D-Bus, and hears the session's end through GtkApplication's "query-end". The Inhibit and
// Uninhibit calls are asynchronous with a time limit, so a slow or absent session manager
// never stalls the main thread; a change of mind while a call is out is applied when its
// answer arrives. Uses the process's one GtkApplication (the menu bar's, registered with the
// session), which is not unique, so it never competes with the application's own
// single-instance channel. Without a session manager nothing is held (logged once). Main
// thread only; owned by main().
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/SessionLogout.h"

namespace pellora {

class GtkSessionLogout final : public SessionLogout {
public:
    // How long an Inhibit or Uninhibit call may take before it counts as failed.
    static constexpr int kCallTimeoutMilliseconds = 2000;

    explicit GtkSessionLogout(GtkApplication* application);
    ~GtkSessionLogout() override;
    GtkSessionLogout(const GtkSessionLogout&) = delete;
    GtkSessionLogout& operator=(const GtkSessionLogout&) = delete;

    void setHeld(bool held, const std::string& reason) override;
    void onSessionEnding(std::function<void()> action) override;

    // The cookie of the hold the session manager granted; 0 while nothing is held.
    unsigned heldCookie() const { return state_->cookie; }

private:
    // Shared with the calls in flight, which do nothing once this object is gone.
    struct State {
        GDBusConnection* bus = nullptr;
        bool wanted = false;
        std::string reason;
        unsigned cookie = 0;
        bool inhibiting = false;  // an Inhibit call is out
        bool failureLogged = false;
    };
    // Brings the session manager's hold in line with what is wanted.
    static void reconcile(const std::shared_ptr<State>& state);
    static void uninhibit(GDBusConnection* bus, unsigned cookie);

    GtkApplication* application_ = nullptr;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::function<void()> ending_;
};

}  // namespace pellora
