/*
 * Exercises Task coroutines on a VirtualEventLoop whose clock moves only through advance or
 * runUntilIdle, so each sleep ends at an exact virtual time. The fixture installs the loop as the
 * main loop through MainLoopScope, and spawn and sleepFor run on it. The tests pin down when
 * spawned work starts, and how values, errors and CancelledError travel through nested awaits.
 * They also cover what the callback bridge does with repeated or late answers, and that an error
 * escaping a spawned task is logged rather than thrown out of the loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/Task.h"
#include "base/VirtualEventLoop.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

// loop must be declared before scope, which takes it on construction.
class TaskTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
};

// Its value becomes available only once delay has passed on the loop.
Task<int> answerAfter(Duration delay, int value) {
    co_await sleepFor(delay);
    co_return value;
}

// Throws one second after it is awaited.
Task<int> failing() {
    co_await sleepFor(1s);
    throw std::runtime_error("boom");
}

}  // namespace

// spawn only queues the coroutine, so the flag stays false until the loop runs.
TEST_F(TaskTest, SpawnStartsOnTheLoopNotInline) {
    bool ran = false;
    spawn([](bool& flag) -> Task<void> {
        flag = true;
        co_return;
    }(ran));
    EXPECT_FALSE(ran);
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
}

// Trace: 40 arrives at t = 2s and 2 at t = 3s, giving "42" at 3s. failing() then throws at t = 4s,
// and the error is caught in the caller.
TEST_F(TaskTest, AwaitedTasksReturnValuesAndPropagateErrors) {
    std::vector<std::string> events;
    auto handle = spawn([](std::vector<std::string>& out) -> Task<void> {
        int a = co_await answerAfter(2s, 40);
        int b = co_await answerAfter(1s, 2);
        out.push_back(std::to_string(a + b));
        try {
            co_await failing();
        } catch (const std::runtime_error& error) {
            out.push_back(error.what());
        }
    }(events));
    // At 2s the first value is in, but the sum still waits on the second.
    loop.advance(2s);
    EXPECT_TRUE(events.empty());
    loop.advance(1s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "42");
    loop.advance(1s);
    EXPECT_EQ(events.back(), "boom");
    EXPECT_TRUE(handle.isFinished());
}

// The cancelled sleep is woken from the loop, not inside the cancel call.
TEST_F(TaskTest, CancellingDuringASleepWakesItWithCancellationAtOnce) {
    std::string outcome;
    auto handle = spawn([](std::string& out) -> Task<void> {
        try {
            co_await sleepFor(3600s);
            out = "slept";
        } catch (const CancelledError&) {
            out = "cancelled";
        }
    }(outcome));
    loop.advance(1s);
    handle.cancel();
    EXPECT_EQ(outcome, "");  // woken from the loop, not inside cancel()
    loop.runUntilIdle();
    EXPECT_EQ(outcome, "cancelled");
    // Virtual time stays at 1s and no timer is left, so cancelling removed the hour-long sleep.
    EXPECT_EQ(loop.uptime(), Duration(1s));
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

// Trace: the inner task completes its first sleep at 5s. At 6s its second sleep is cancelled, and
// CancelledError reaches the outer task. The outer task's own 1s sleep then fails at once, so the
// count stays at 1.
TEST_F(TaskTest, CancellationReachesNestedTasksAndLaterSleepsFailAtOnce) {
    int sleepsCompleted = 0;
    bool sawCancelled = false;
    auto handle = spawn([](int& completed, bool& cancelled) -> Task<void> {
        auto inner = [](int& done) -> Task<void> {
            co_await sleepFor(5s);
            ++done;
            co_await sleepFor(5s);
            ++done;
        };
        bool threw = false;
        try {
            co_await inner(completed);
        } catch (const CancelledError&) {
            threw = true;
        }
        // isCancelled is awaited only when the inner await threw, because && short-circuits.
        cancelled = threw && co_await isCancelled();
        try {
            co_await sleepFor(1s);
            ++completed;
        } catch (const CancelledError&) {
        }
    }(sleepsCompleted, sawCancelled));
    loop.advance(6s);
    handle.cancel();
    loop.advance(100s);
    EXPECT_EQ(sleepsCompleted, 1);
    EXPECT_TRUE(sawCancelled);
    EXPECT_TRUE(handle.isFinished());
}

// Leaving the block destroys the ScopedTask at t = 1s, which cancels the sleep, so done is still
// unset 20s later.
TEST_F(TaskTest, ScopedTaskCancelsWhenItsOwnerGoes) {
    bool finishedNormally = false;
    {
        ScopedTask owned = spawn([](bool& done) -> Task<void> {
            co_await sleepFor(10s);
            done = true;
        }(finishedNormally));
        loop.advance(1s);
    }
    loop.advance(20s);
    EXPECT_FALSE(finishedNormally);
}

// The task itself still runs after its owner is gone. It does not keep the owner alive, and lock
// fails, so touched is never reached.
TEST_F(TaskTest, TaskHoldingItsOwnerWeaklyDoesNothingOnceTheOwnerIsGone) {
    struct Owner {
        int touched = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    bool ranAfterSleep = false;
    spawn([](std::weak_ptr<Owner> weakOwner, bool& ran) -> Task<void> {
        co_await sleepFor(5s);
        ran = true;
        if (auto strong = weakOwner.lock()) ++strong->touched;
    }(weak, ranAfterSleep));
    loop.advance(1s);
    owner.reset();
    loop.advance(10s);
    EXPECT_TRUE(ranAfterSleep);
    EXPECT_TRUE(weak.expired());
}

// The first start function resolves synchronously. The second keeps resolve, and calling it later
// resumes the coroutine inside that call, with no loop run needed before the check.
TEST_F(TaskTest, CallbackBridgeResumesOnLaterOrImmediateAnswers) {
    std::function<void(int)> pending;
    std::vector<int> results;
    auto handle = spawn([](std::function<void(int)>& later, std::vector<int>& out) -> Task<void> {
        out.push_back(co_await awaitCallback<int>([](auto resolve) { resolve(1); }));
        out.push_back(co_await awaitCallback<int>([&later](auto resolve) { later = resolve; }));
    }(pending, results));
    loop.runUntilIdle();
    ASSERT_TRUE(pending);
    EXPECT_EQ(results, std::vector<int>{1});
    pending(2);
    pending(3);  // a second answer is ignored
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
    EXPECT_TRUE(handle.isFinished());
}

// Cancelling while the callback is pending throws CancelledError into the await. An answer
// arriving after that resumes nothing.
TEST_F(TaskTest, CancellingAPendingCallbackEndsTheAwaitAndDropsTheLateAnswer) {
    std::function<void(int)> later;
    bool continued = false;
    bool sawCancellation = false;
    auto handle = spawn([](std::function<void(int)>& answer, bool& after, bool& cancelled) -> Task<void> {
        try {
            co_await awaitCallback<int>([&answer](auto resolve) { answer = resolve; });
            after = true;
        } catch (const CancelledError&) {
            cancelled = true;
        }
    }(later, continued, sawCancellation));
    loop.runUntilIdle();
    ASSERT_TRUE(later);
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_TRUE(sawCancellation);
    later(1);  // the operation answers after all: nobody is resumed twice
    loop.runUntilIdle();
    EXPECT_FALSE(continued);
    EXPECT_TRUE(handle.isFinished());
}

// Trace: cancel at 1s, but the shielded 5s task still yields 42 at t = 5s (nothing by 4s). The
// next sleep then fails at once because the cancellation is still pending.
TEST_F(TaskTest, AShieldedTaskRunsToItsEndWhenItsCallerIsCancelled) {
    std::vector<std::string> events;
    auto handle = spawn([](std::vector<std::string>& out) -> Task<void> {
        const int value = co_await ignoringCancellation(answerAfter(5s, 42));
        out.push_back("shielded " + std::to_string(value));
        try {
            co_await sleepFor(1s);
            out.push_back("slept");
        } catch (const CancelledError&) {
            out.push_back("cancelled after it");
        }
    }(events));
    loop.advance(1s);
    handle.cancel();
    loop.advance(3s);
    EXPECT_TRUE(events.empty());
    loop.advance(1s);
    EXPECT_EQ(events, (std::vector<std::string>{"shielded 42", "cancelled after it"}));
}

// The message of the escaping Error appears in the log line that LogCapture records.
TEST_F(TaskTest, AnErrorEscapingASpawnedTaskIsLoggedNotThrownIntoTheLoop) {
    LogCapture capture;
    spawn([]() -> Task<void> {
        co_await sleepFor(1s);
        throw Error("Pellora.Update", 1, "went wrong");
    }());
    EXPECT_NO_THROW(loop.advance(2s));
    EXPECT_TRUE(capture.contains("[shell] task ended with an error: went wrong"));
}
