// Fake session log-out: records whether a log-out is held and why; the test ends the
// session.
#pragma once

#include <functional>
#include <string>

#include "platform/SessionLogout.h"

namespace pellora {

class FakeSessionLogout final : public SessionLogout {
public:
    void setHeld(bool isHeld, const std::string& why) override {
        held = isHeld;
        reason = why;
    }
    void onSessionEnding(std::function<void()> action) override { ending = std::move(action); }
    void endSession() { ending(); }

    bool held = false;
    std::string reason;
    std::function<void()> ending;
};

}  // namespace pellora
