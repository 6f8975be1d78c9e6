// When a page's popup may have borrowed an agent's user gesture. The engine runs every agent
// evaluation with a user gesture, and the page's own handlers (focus, timers) may use it
// while the evaluation runs and for a moment after, so a popup in that window is not the
// person's. Main thread only; owned by the browser host.
#pragma once

#include "base/EventLoop.h"

namespace pellora {

class AgentGestureWindow {
public:
    // How long after the last evaluation answered a popup still counts as borrowed.
    static constexpr Duration kGrace = std::chrono::seconds(1);

    void evaluationStarted() { ++inFlight_; }
    void evaluationAnswered();
    bool isOpen() const;

private:
    int inFlight_ = 0;
    bool answeredOnce_ = false;
    Duration lastAnswerAt_{};
};

}  // namespace pellora
