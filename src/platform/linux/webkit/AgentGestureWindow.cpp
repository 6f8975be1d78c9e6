/*
 * Counts evaluations in flight and records the last answer's time; the window is open while any
 * evaluation runs, or for kGrace after the last answer.
 */
#include "platform/linux/webkit/AgentGestureWindow.h"

namespace pellora {

void AgentGestureWindow::evaluationAnswered() {
    if (inFlight_ > 0) --inFlight_;
    answeredOnce_ = true;
    lastAnswerAt_ = EventLoop::main().uptime();
}

bool AgentGestureWindow::isOpen() const {
    return inFlight_ > 0 || (answeredOnce_ && EventLoop::main().uptime() - lastAnswerAt_ < kGrace);
}

}  // namespace pellora
