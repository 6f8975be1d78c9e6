// Drives a task to its end on a virtual-time loop and reports its value or error text and
// how long it took: in virtual time (`drive`, for fakes) or with the loop's clock following
// the real one (`runInRealTime`, for real child processes, worker threads and timers).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/Task.h"
#include "base/VirtualEventLoop.h"

namespace pellora::testing {
// Internal linkage: clang 14 with sanitizers cannot emit these coroutines as comdat.
namespace {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::string error;
    bool finished = false;
    std::chrono::duration<double> took{0};  // seconds on the loop's clock
};

template <typename T>
void spawnRecording(Task<T> task, Outcome<T>& out) {
    spawn([](Task<T> inner, Outcome<T>& result) -> Task<void> {
        try {
            auto value = co_await std::move(inner);
            result.value = std::move(value);
        } catch (const std::exception& error) {
            result.error = describeError(error);
        }
        result.finished = true;
    }(std::move(task), out));
}

// Moves virtual time in 10 ms steps until the task ends or `budget` has passed.
template <typename T>
Outcome<T> drive(VirtualEventLoop& loop, Task<T> task, Duration budget = std::chrono::seconds(120)) {
    Outcome<T> out;
    const Duration started = loop.uptime();
    spawnRecording(std::move(task), out);
    for (Duration spent{0}; spent < budget; spent += std::chrono::milliseconds(10)) {
        loop.runUntilIdle();
        if (out.finished) break;
        loop.advance(std::chrono::milliseconds(10));
    }
    out.took = loop.uptime() - started;
    return out;
}

// Keeps the loop's clock level with the real clock until the task ends or `budget` passed.
template <typename T>
Outcome<T> runInRealTime(VirtualEventLoop& loop, Task<T> task, std::chrono::seconds budget = std::chrono::seconds(60)) {
    Outcome<T> out;
    spawnRecording(std::move(task), out);
    const auto started = std::chrono::steady_clock::now();
    const Duration virtualStart = loop.uptime();
    while (!out.finished && std::chrono::steady_clock::now() - started < budget) {
        loop.runUntil([&] { return out.finished; }, std::chrono::milliseconds(5));
        const auto realElapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started);
        const Duration behind = realElapsed - (loop.uptime() - virtualStart);
        if (behind > Duration(0)) loop.advance(behind);
    }
    out.took = std::chrono::steady_clock::now() - started;
    return out;
}

// A Task<void> as a value, so it can be driven like any other.
inline Task<bool> completes(Task<void> task) {
    co_await std::move(task);
    co_return true;
}

}  // namespace
}  // namespace pellora::testing
