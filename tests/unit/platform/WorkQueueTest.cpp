/*
 * Checks offload on a FakeWorkQueue as seen by the task that awaits it. Results and exceptions
 * come back to that task, and paused work runs on the loop's virtual clock. A cancel either ends
 * the await at once or waits for work that watches its WorkContext. awaitWork turns each outcome
 * into a string in events, so every test compares one list.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/VirtualEventLoop.h"
#include "fakes/FakeWorkQueue.h"
#include "platform/WorkQueue.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

class WorkQueueTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    // Declared after loop, so the loop exists while the scope makes it current for spawn, and the
    // scope ends before the loop does.
    MainLoopScope scope{loop};
    FakeWorkQueue queue;
    std::vector<std::string> events;
};

// Awaits `work` on the queue and records what the awaiting task saw.
template <typename F>
Task<void> awaitWork(FakeWorkQueue& queue, F work, std::vector<std::string>& out) {
    try {
        auto awaiter = offload(queue, std::move(work));
        auto value = co_await awaiter;
        out.push_back("result " + std::to_string(value));
    } catch (const CancelledError&) {
        out.push_back("cancelled");
    } catch (const std::exception& error) {
        out.push_back(std::string("error ") + error.what());
    }
}

TEST_F(WorkQueueTest, ResultsAndErrorsReachTheAwaitingTask) {
    spawn(awaitWork(queue, [] { return 7; }, events));
    spawn(awaitWork(queue, []() -> int { throw std::runtime_error("worker failed"); }, events));
    loop.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"result 7", "error worker failed"}));
}

TEST_F(WorkQueueTest, WorkThatPausesTakesItsTimeOnTheLoopClock) {
    // -1 shows whether the work ever ran; on the fresh loop uptime starts at 0.
    Duration startedAt{-1};
    spawn(awaitWork(queue, [&](WorkContext& work) {
        startedAt = work.uptime();
        work.pause(3s);
        return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(work.uptime() - startedAt).count());
    }, events));
    // The pause takes 3s of loop time. At 2.9s the await is still open, the last 100ms completes
    // it, and the work measures 3 whole seconds.
    loop.advance(2900ms);
    EXPECT_TRUE(events.empty());
    loop.advance(100ms);
    EXPECT_EQ(events, std::vector<std::string>{"result 3"});
    EXPECT_EQ(startedAt, Duration(0));
}

TEST_F(WorkQueueTest, CancellingAbandonsPlainWorkAtOnce) {
    // hold keeps dispatched work in pending until release, so the cancel lands before the work has
    // run.
    queue.hold = true;
    bool ran = false;
    auto handle = spawn(awaitWork(queue, [&] {
        ran = true;
        return 1;
    }, events));
    loop.runUntilIdle();
    ASSERT_EQ(queue.pending.size(), 1u);
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(queue.pending.front().context->isCancelled());
    queue.release();  // the work still runs; its result goes nowhere
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(events, std::vector<std::string>{"cancelled"});
}

TEST_F(WorkQueueTest, CancellingWaitsForWorkThatWindsDownThenEndsTheAwait) {
    queue.hold = true;
    bool sawCancellation = false;
    auto handle = spawn(awaitWork(queue, [&](WorkContext& work) {
        // This work takes a WorkContext, and pause returns false once the work is cancelled, which
        // sets the flag.
        sawCancellation = !work.pause(1s);
        return 1;
    }, events));
    loop.runUntilIdle();
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_TRUE(events.empty()) << "resumed before the work wound down";
    queue.release();
    loop.runUntilIdle();
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(events, std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(handle.isFinished());
}

TEST_F(WorkQueueTest, ATaskCancelledBeforeItsAwaitDispatchesNothing) {
    auto handle = spawn(awaitWork(queue, [] { return 1; }, events));
    // The cancel comes before the loop has run at all, and the await is expected to end as
    // cancelled with nothing dispatched.
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(queue.dispatches, 0);
}

}  // namespace
