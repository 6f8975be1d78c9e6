#include "base/WakeableSleep.h"

#include <utility>

namespace pellora {

CallbackAwaiter<bool> WakeableSleep::wait(Duration delay) {
    return awaitCallback<bool>([state = state_, delay](std::function<void(bool)> resolve) {
        if (state->pendingWake) {
            state->pendingWake = false;
            resolve(true);
            return;
        }
        // A wait abandoned by a cancelled task leaves its resolve and timer here; the new
        // wait replaces both, so the old timer can never end this wait early.
        state->resolve = std::move(resolve);
        state->timer = EventLoop::main().startTimer(delay, false, [weak = std::weak_ptr<State>(state)] {
            if (auto strong = weak.lock()) strong->finish();
        });
    });
}

void WakeableSleep::wake() {
    if (state_->resolve) {
        state_->finish();
    } else {
        state_->pendingWake = true;
    }
}

void WakeableSleep::State::finish() {
    auto done = std::move(resolve);
    resolve = nullptr;
    timer.invalidate();
    if (done) done(true);
}

}  // namespace pellora
