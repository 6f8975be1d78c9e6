// What the bench programs share around their measurements: opening the display before a
// program that needs one runs, driving the main loop until a condition holds, and medians.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace pellora::bench {

using Clock = std::chrono::steady_clock;

// Runs `body` once GTK has opened the display and returns its status. Without a display the
// program says so and fails (2): a bench run never passes for a program that measured nothing.
inline int runOnDisplay(const char* benchName, const std::function<int()>& body) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s needs a display (run it under xvfb-run -a)\n", benchName);
        return 2;
    }
    return body();
}

inline bool iterateUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    return done();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace pellora::bench
