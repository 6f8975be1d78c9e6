// The desktop session's log-out: the application may ask the session manager to hold a
// log-out while it has work to finish, and hears when the session is about to end. Main
// thread only; owned by main().
#pragma once

#include <functional>
#include <string>

namespace pellora {

class SessionLogout {
public:
    virtual ~SessionLogout() = default;
    // Asks the session manager to hold (or no longer hold) a log-out; `reason` is what it
    // shows the person. Repeating the current state does nothing.
    virtual void setHeld(bool held, const std::string& reason) = 0;
    // Runs when the session manager announces that the session is about to end.
    virtual void onSessionEnding(std::function<void()> action) = 0;
};

}  // namespace pellora
