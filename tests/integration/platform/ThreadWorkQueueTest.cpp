/*
 * Tests ThreadWorkQueue from the main thread's side, driving coroutines made with spawn and
 * offload on a VirtualEventLoop that each test's fixture installs through a MainLoopScope. The
 * tests check that offloaded work runs on a worker thread named after the queue's priority, and
 * that its result or exception comes back to the coroutine on the main thread. They also check
 * that cancelling the task wakes a WorkContext pause, and that destroying the queue cancels
 * running work and waits for it.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/VirtualEventLoop.h"
#include "platform/posix/ThreadWorkQueue.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The scope is built from `loop` and declared after it, so it is destroyed before the loop it
// refers to.
class ThreadWorkQueueTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
};

// Linux limits thread names to 16 bytes with the terminator, so the zeroed 16-byte buffer always
// ends in a null; "pellora-utility" is 15 characters and fits exactly.
std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST_F(ThreadWorkQueueTest, WorkRunsOnANamedWorkerAndResumesOnTheMainThread) {
    ThreadWorkQueue queue(WorkQueue::Priority::utility);
    const auto mainThread = std::this_thread::get_id();
    std::thread::id resumedOn;
    std::string workerName;
    int value = 0;
    std::string error;
    // Everything arrives as coroutine parameters, not captures: the lambda object is a temporary
    // that dies at the end of this statement, while parameters live in the coroutine frame; the
    // references point at test locals, which outlive the loop run.
    auto handle = spawn([](ThreadWorkQueue& q, std::string& name, std::thread::id& resumed, int& out,
                           std::string& failure) -> Task<void> {
        auto first = offload(q, [&name] {
            name = currentThreadName();
            return 7;
        });
        out = co_await first;
        resumed = std::this_thread::get_id();
        try {
            // The exception is thrown on the worker but surfaces at the co_await on the main
            // thread, where the catch below records its message.
            auto second = offload(q, []() -> void { throw std::runtime_error("worker failed"); });
            co_await second;
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }(queue, workerName, resumedOn, value, error));
    // The worker's completion reaches the coroutine only through the loop, so the loop is run
    // until the task finishes; a false result means it never did.
    ASSERT_TRUE(loop.runUntil([&] { return handle.isFinished(); }));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(workerName, "pellora-utility");
    EXPECT_EQ(resumedOn, mainThread);
    EXPECT_EQ(error, "worker failed");
}

TEST_F(ThreadWorkQueueTest, CancellingTheTaskWakesAPausingWorkPromptly) {
    ThreadWorkQueue queue(WorkQueue::Priority::standard);
    std::atomic<bool> paused = false;
    std::optional<bool> pauseResult;
    bool continued = false;
    auto handle = spawn([](ThreadWorkQueue& q, std::atomic<bool>& started, std::optional<bool>& result,
                           bool& after) -> Task<void> {
        auto waiting = offload(q, [&started, &result](WorkContext& work) {
            started = true;
            result = work.pause(60s);
        });
        co_await waiting;
        after = true;
    }(queue, paused, pauseResult, continued));
    // Running until idle lets the task start and hand its work to the queue; the worker thread is
    // not driven by the virtual loop, so its start is awaited in real time, for at most 5 seconds.
    loop.runUntilIdle();
    for (auto waited = Clock::now(); !paused && Clock::now() - waited < 5s;) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(paused);
    const auto cancelledAt = Clock::now();
    handle.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return handle.isFinished(); }, 5s));
    // A wake-up under 1 second, against a 60-second pause, shows the cancellation reached the
    // paused work instead of letting it time out.
    EXPECT_LT(Clock::now() - cancelledAt, 1s);
    EXPECT_EQ(pauseResult, false);
    // The cancelled task is not resumed past its co_await, so the line after it never runs.
    EXPECT_FALSE(continued);
}

TEST_F(ThreadWorkQueueTest, DestroyingTheQueueCancelsItsWorkAndWaitsForIt) {
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    {
        ThreadWorkQueue queue(WorkQueue::Priority::utility);
        // The work keeps pausing in 10 ms steps while pause returns true; only a cancellation ends
        // the loop, and the 50 ms wind-down makes `finished` come late enough to show that the
        // destructor waited.
        queue.dispatch(
            [&](WorkContext& work) {
                started = true;
                while (work.pause(10ms)) {
                }
                std::this_thread::sleep_for(50ms);  // winding down takes a moment
                finished = true;
            },
            [] {});
        while (!started) std::this_thread::sleep_for(1ms);
    }
    // The queue's scope has closed by now, so `finished` being set proves its destructor joined
    // the worker instead of leaving it running.
    EXPECT_TRUE(finished) << "the queue went while its worker still ran";
}

}  // namespace
