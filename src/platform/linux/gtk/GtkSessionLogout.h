// Holds a session log-out through GTK's inhibit call (the session manager shows the reason
// and waits) and hears the session's end through GtkApplication's "query-end". Uses a
// GtkApplication registered only for this, not unique, so it never competes with the
// application's own single-instance channel. Without a session manager nothing is held.
// Main thread only; owned by main().
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/SessionLogout.h"

namespace pellora {

class GtkSessionLogout final : public SessionLogout {
public:
    GtkSessionLogout();
    ~GtkSessionLogout() override;
    GtkSessionLogout(const GtkSessionLogout&) = delete;
    GtkSessionLogout& operator=(const GtkSessionLogout&) = delete;

    void setHeld(bool held, const std::string& reason) override;
    void onSessionEnding(std::function<void()> action) override;

private:
    GtkApplication* application_ = nullptr;
    guint cookie_ = 0;
    bool held_ = false;
    std::function<void()> ending_;
};

}  // namespace pellora
