// A sleep that something else may cut short: a loop that polls on a fixed interval and
// also wants to act at once when it is told that something changed.
//
// Main thread only. Owned by whoever wakes it; a waiter keeps only the shared state alive,
// so the owner may go while a task sleeps (the sleep then simply runs out).
#pragma once

#include <functional>
#include <memory>

#include "base/EventLoop.h"
#include "base/Task.h"

namespace pellora {

class WakeableSleep {
public:
    // Suspends until `delay` has passed or wake() is called, whichever comes first. A wake
    // that came while nobody waited ends the next wait at once. Throws CancelledError when
    // the waiting task is cancelled.
    CallbackAwaiter<bool> wait(Duration delay);
    // Ends the current wait now, or the next one when nobody waits.
    void wake();

private:
    struct State {
        std::function<void(bool)> resolve;
        Timer timer;
        bool pendingWake = false;
        void finish();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pellora
