/*
 * Tests the steps that ready the local Engine for an update and undo them on cancel: suspend, ask
 * whether the Engine runs, save a resume intent in user defaults, stop, and later resume and
 * release. Every hook appends its name to `calls` on a virtual event loop, so each test compares
 * the exact hook sequence, the resulting phase and the stored flag. The stop hook sleeps one
 * virtual second, which lets startPrepare leave prepare() waiting in the preparing phase so a
 * cancel or a second prepare can arrive in between; finish then advances time to complete it.
 * Failures are injected through stopFails and resumeFails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "base/VirtualEventLoop.h"
#include "engine/LifecycleFailure.h"
#include "engine/UpdateError.h"
#include "fakes/FakeUserDefaults.h"
#include "update/UpdatePreparation.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

// The defaults key of the resume intent: tests expect it true while a resume is still owed and
// absent once nothing is owed.
constexpr const char* kKey = "pellora.update.resumeLocalEngine";

class UpdatePreparationTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;
    StandardUserDefaultsScope standardDefaults{defaults};
    // What happened, in order: "suspend", "running?", "stop", "resume", "release".
    std::vector<std::string> calls;
    // What the isLocalRunning hook reports to prepare().
    bool running = false;
    // The stored flag as stop() found it: the intent is saved before anything stops.
    std::optional<bool> flagAtStop;
    // When set, the stop hook throws a copy of this error after its one-second wait.
    std::optional<Error> stopFails;
    // When set, the resume hook throws a copy of this error at once.
    std::optional<Error> resumeFails;
    // Declared after every member the hooks reach through `this`, and after the defaults, so all
    // of them exist when this is built.
    UpdatePreparation preparation{UpdateResumeStore{defaults}, hooks()};

    UpdateHooks hooks() {
        UpdateHooks made;
        made.isLocalRunning = [this]() -> Task<bool> {
            calls.push_back("running?");
            co_return running;
        };
        made.stop = [this]() -> Task<void> {
            calls.push_back("stop");
            flagAtStop = defaults.boolForKey(kKey);
            co_await sleepFor(1s);  // a stop takes a while: cancellations arrive meanwhile
            // Throwing only after the sleep makes the failure land after any cancel delivered
            // during the wait.
            if (stopFails) throw *stopFails;
        };
        made.resume = [this]() -> Task<void> {
            calls.push_back("resume");
            if (resumeFails) throw *resumeFails;
            co_return;
        };
        // Suspend and release are synchronous callbacks; the fixture only records them.
        made.suspend = [this] { calls.push_back("suspend"); };
        made.release = [this] { calls.push_back("release"); };
        return made;
    }

    // finished turns true once the coroutine ends either way; on failure value stays empty, and on
    // success error and domain stay empty.
    struct Outcome {
        bool finished = false;
        std::optional<bool> value;
        std::string error;  // the failure's description
        std::string domain;
    };

    // Starts prepare() and runs the loop until it is waiting in stop (or finished).
    Outcome& startPrepare() {
        outcome_ = Outcome{};
        // Preparation and outcome come in as parameters rather than captures, so they stay
        // reachable after the temporary lambda is destroyed while the coroutine is suspended.
        spawn([](UpdatePreparation& preparation, Outcome& out) -> Task<void> {
            try {
                out.value = co_await preparation.prepare();
            } catch (const Error& error) {
                out.error = error.localizedDescription();
                out.domain = error.domain();
            }
            out.finished = true;
        }(preparation, outcome_));
        // No virtual time passes here, so prepare() halts at the stop hook's one-second sleep, or
        // finishes if it never reaches stop.
        loop.runUntilIdle();
        return outcome_;
    }

    void finish() {
        // One virtual second per step; stop needs only one, so the ten-step cap just bounds a run
        // that never finishes.
        for (int step = 0; step < 10 && !outcome_.finished; ++step) {
            loop.advance(1s);
            loop.runUntilIdle();
        }
    }

    Outcome& prepare() {
        startPrepare();
        finish();
        return outcome_;
    }

    // Runs cancel() to its end; the recovery's error text, "" when it succeeded.
    std::string cancel() {
        // The "running" text survives if cancel has not ended once the loop is idle, so any
        // comparison with "" then fails.
        std::string error = "running";
        spawn([](UpdatePreparation& preparation, std::string& out) -> Task<void> {
            try {
                co_await preparation.cancel();
                out = "";
            } catch (const Error& failure) {
                out = failure.localizedDescription();
            }
        }(preparation, error));
        // Time is not advanced, so cancel must finish without waiting on a timer.
        loop.runUntilIdle();
        return error;
    }

private:
    // Reset by each startPrepare, so the returned reference always describes the latest prepare()
    // run.
    Outcome outcome_;
};

TEST_F(UpdatePreparationTest, IdleEngineIsReadyAfterAStopThatFindsNothingAndACancelStartsNothing) {
    // An unrelated key shows that only kKey counts as an intent.
    defaults.setBool("other", true);
    auto& outcome = prepare();
    EXPECT_EQ(outcome.value, std::optional<bool>(true));
    EXPECT_EQ(preparation.phase, UpdatePhase::ready);
    EXPECT_TRUE(preparation.shouldRelaunch());
    EXPECT_FALSE(defaults.contains(kKey));
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "running?", "stop"}));

    // With no saved intent, a cancel from ready calls release but not resume.
    EXPECT_EQ(cancel(), "");
    EXPECT_EQ(preparation.phase, UpdatePhase::idle);
    EXPECT_FALSE(preparation.shouldRelaunch());
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "running?", "stop", "release"}));
}

TEST_F(UpdatePreparationTest, RunningEngineSavesTheIntentBeforeStoppingAndACancelInReadyResumesIt) {
    running = true;
    EXPECT_EQ(prepare().value, std::optional<bool>(true));
    // flagAtStop being true proves the intent was written before stop ran, and the synchronize
    // count proves it was flushed.
    EXPECT_EQ(flagAtStop, std::optional<bool>(true));
    EXPECT_GE(defaults.synchronizeCount, 1);

    EXPECT_EQ(cancel(), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "running?", "stop", "resume", "release"}));
    EXPECT_FALSE(defaults.contains(kKey));
    EXPECT_EQ(preparation.phase, UpdatePhase::idle);
}

TEST_F(UpdatePreparationTest, AnEarlierUnresumedIntentIsKeptEvenWhenNothingRunsNow) {
    // A true flag left by an earlier run must survive although isLocalRunning now reports false.
    defaults.setBool(kKey, true);
    EXPECT_EQ(prepare().value, std::optional<bool>(true));
    EXPECT_EQ(flagAtStop, std::optional<bool>(true));
}

TEST_F(UpdatePreparationTest, SecondPrepareWhilePreparingOrReadyAnswersFalseAndStopsNothingTwice) {
    auto& first = startPrepare();
    ASSERT_FALSE(first.finished);
    EXPECT_EQ(preparation.phase, UpdatePhase::preparing);
    // Starts true so that the check below proves prepare() wrote false.
    bool second = true;
    spawn([](UpdatePreparation& preparation, bool& out) -> Task<void> {
        out = co_await preparation.prepare();
    }(preparation, second));
    // The second prepare answers false without waiting for the first one's stop.
    loop.runUntilIdle();
    EXPECT_FALSE(second);
    finish();
    EXPECT_EQ(preparation.phase, UpdatePhase::ready);

    second = true;
    spawn([](UpdatePreparation& preparation, bool& out) -> Task<void> {
        out = co_await preparation.prepare();
    }(preparation, second));
    loop.runUntilIdle();
    EXPECT_FALSE(second);
    // Neither the call during preparing nor the one in ready stopped the Engine again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 1);
}

TEST_F(UpdatePreparationTest, CancelWhilePreparingFailsAfterTheStopAndResumesTheEngine) {
    running = true;
    auto& outcome = startPrepare();
    // The cancel itself ends at once; the pending prepare fails only once its stop completes, then
    // resumes the running Engine.
    EXPECT_EQ(cancel(), "");
    EXPECT_FALSE(outcome.finished);  // the stop under way is not interrupted
    finish();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.domain, LifecycleFailure::kDomain);
    EXPECT_EQ(outcome.error, "The update was canceled.");
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "running?", "stop", "resume", "release"}));
    EXPECT_EQ(preparation.phase, UpdatePhase::idle);
    EXPECT_FALSE(defaults.contains(kKey));
}

TEST_F(UpdatePreparationTest, AnUnsavableIntentStopsNothing) {
    running = true;
    // A failed synchronize means the intent is not durable, so prepare fails before stop and only
    // releases.
    defaults.synchronizeResult = false;
    auto& outcome = prepare();
    EXPECT_EQ(outcome.error, "Could not save the local Engine restart intent. No services were stopped.");
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "running?", "release"}));
    EXPECT_EQ(preparation.phase, UpdatePhase::idle);
}

TEST_F(UpdatePreparationTest, FailedStopRecoversAndReportsTheStopError) {
    running = true;
    // After a failed stop the running Engine is resumed, the stop's own error is reported, and the
    // key is cleared.
    stopFails = updateError("A local Engine start is still in progress.");
    auto& outcome = prepare();
    EXPECT_EQ(outcome.error, "A local Engine start is still in progress.");
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "running?", "stop", "resume", "release"}));
    EXPECT_FALSE(defaults.contains(kKey));
}

TEST_F(UpdatePreparationTest, FailedRecoveryReplacesTheFirstErrorAndKeepsTheIntentForTheNextLaunch) {
    running = true;
    stopFails = updateError("Processes are still running.");
    resumeFails = Error("Engine", 7, "The Engine did not start.");
    auto& outcome = prepare();
    EXPECT_EQ(outcome.error, "The Engine did not start.");
    // The failed resume leaves the intent stored true, so a later launch can still resume the
    // Engine.
    EXPECT_EQ(defaults.boolForKey(kKey), std::optional<bool>(true));
    EXPECT_EQ(preparation.phase, UpdatePhase::idle);
    EXPECT_EQ(calls.back(), "release");

    // A cancel in ready whose resume fails reports the recovery error to its caller.
    stopFails.reset();
    calls.clear();
    EXPECT_EQ(prepare().value, std::optional<bool>(true));
    EXPECT_EQ(cancel(), "The Engine did not start.");
    EXPECT_EQ(preparation.phase, UpdatePhase::idle);
}

TEST_F(UpdatePreparationTest, CancelInIdleOrRecoveringDoesNothing) {
    EXPECT_EQ(cancel(), "");
    EXPECT_TRUE(calls.empty());
}

// lifecycleErrorText shows a LifecycleFailure's own text, a fixed sentence for update errors,
// another for the "Pellora.Uninstall" domain, and any other error's description unchanged.
TEST(LifecycleErrorTextTest, EachKindOfErrorShowsItsText) {
    FakeUserDefaults defaults;
    StandardUserDefaultsScope standardDefaults{defaults};
    struct Row {
        std::exception_ptr error;
        std::string text;
    };
    const Row rows[] = {
        {std::make_exception_ptr(LifecycleFailure(LifecycleFailureCase::uninstallerMissing)),
         "The uninstaller is missing. Reinstall Pellora and try again."},
        {std::make_exception_ptr(updateError("Cannot inspect local processes.")),
         "Could not safely prepare the local Engine for updating. The update was not installed. Please try "
         "again later."},
        {std::make_exception_ptr(Error("Pellora.Uninstall", 1, "bundle identity changed")),
         "The uninstaller could not safely verify Pellora. The App has not been moved. Please try again."},
        {std::make_exception_ptr(Error("Other", 3, "Disk full.")), "Disk full."},
    };
    for (const auto& row : rows) {
        try {
            // Rethrowing and catching as std::exception hands lifecycleErrorText each error
            // through its base type, keeping its dynamic type.
            std::rethrow_exception(row.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(lifecycleErrorText(error), row.text);
        }
    }
}

}  // namespace
