// How long the main loop goes without running: the largest gap between the ticks of a 1 ms
// repeating timer while a piece of work runs elsewhere. Main thread only.
#pragma once

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "base/EventLoop.h"

namespace pellora {

// The largest gap between ticks of a 1 ms repeating timer while `busy()` holds.
inline double largestTickGapMs(const std::function<bool()>& busy) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    Clock::duration largest{0};
    Timer ticks = EventLoop::main().startTimer(std::chrono::milliseconds(1), true, [&] {
        const auto now = Clock::now();
        largest = std::max(largest, now - last);
        last = now;
    });
    while (busy()) g_main_context_iteration(nullptr, TRUE);
    return std::chrono::duration<double, std::milli>(largest).count();
}

}  // namespace pellora
