/*
 * Tests StartupProcess::run, which launches an installer with piped output, passes progress lines
 * to a callback and returns the exit status with the full diagnostics. Fakes stand in for the
 * launcher, process table and work queue. The fixture's runInstaller always runs
 * /payload/install.sh with --no-launchd and a PATH-only environment, and collects the forwarded
 * lines. Time is virtual, so poll timing and cancellation can be checked exactly, and the thread
 * starter can be swapped to simulate failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include "support/DriveTask.h"
#include "engine/StartupProcess.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeWorkQueue.h"

using namespace pellora;
using namespace pellora::testing;

using namespace std::chrono_literals;

namespace {

class StartupProcessTest : public ::testing::Test {
public:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeWorkQueue> queue = std::make_shared<FakeWorkQueue>();
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    // Declared after launcher, table and queue, so those are initialized before they are passed
    // in.
    StartupProcess installer{launcher, table, queue};
    std::vector<std::string> lines;

    Task<StartupProcess::Output> runInstaller() {
        return installer.run("/payload/install.sh", {"--no-launchd"}, Environment{{"PATH", "/usr/bin"}},
                             [this](std::string line) { lines.push_back(std::move(line)); });
    }
};

// Only lines with the PELLORA_PROGRESS_V1: prefix are forwarded, including a last one with no
// newline. Both must reach the callback before run returns, which the coroutine checks by copying
// lines right after its await.
TEST_F(StartupProcessTest, ProgressLinesArriveBeforeTheRunReturnsWithStatusAndDiagnostics) {
    FakeProcessLauncher::Script script;
    script.status = 4;
    script.standardOutput = "PELLORA_PROGRESS_V1:preparing\nnoise\nPELLORA_PROGRESS_V1:installing";
    script.standardError = "warning\n";
    launcher->scripts["/payload/install.sh"] = script;
    std::vector<std::string> linesAtReturn;
    auto out = drive(loop, [](StartupProcessTest& test, std::vector<std::string>& seen) -> Task<StartupProcess::Output> {
        auto output = co_await test.runInstaller();
        seen = test.lines;
        co_return output;
    }(*this, linesAtReturn));
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(out.value->status, 4);
    const std::vector<std::string> expected = {"PELLORA_PROGRESS_V1:preparing", "PELLORA_PROGRESS_V1:installing"};
    EXPECT_EQ(linesAtReturn, expected);
    // Diagnostics hold every byte of both streams, the noise line and stderr included, not only
    // the progress lines.
    EXPECT_EQ(out.value->diagnostics.size(), script.standardOutput.size() + script.standardError.size());
    // The run hands its work to the queue exactly once.
    EXPECT_EQ(queue->dispatches, 1);
    const auto spec = launcher->launches.at(0);
    EXPECT_EQ(spec.standardOutput.kind, StdioTarget::Kind::pipe);
    EXPECT_EQ(spec.standardError.kind, StdioTarget::Kind::pipe);
    EXPECT_EQ(spec.environment, (Environment{{"PATH", "/usr/bin"}}));
}

TEST_F(StartupProcessTest, TheRunEndsWhenTheInstallerExitsNotAtTheNextPoll) {
    FakeProcessLauncher::Script script;
    script.exitsInWait = 3;  // two polls find it running, it exits during the third wait
    launcher->scripts["/payload/install.sh"] = script;
    auto out = drive(loop, runInstaller());
    ASSERT_TRUE(out.value) << out.error;
    // The expected 200 ms of virtual time shows the run returning as soon as the installer exits
    // inside the third wait, with no further poll interval added.
    EXPECT_EQ(out.took, std::chrono::milliseconds(200));
}

TEST_F(StartupProcessTest, LaunchFailureIsRaisedUnchanged) {
    FakeProcessLauncher::Script missing;
    missing.launchError = Error("NSCocoaErrorDomain", 4, "The file \u201cinstall.sh\u201d doesn\u2019t exist.");
    launcher->scripts["/payload/install.sh"] = missing;
    // The launcher's error text reaches drive's error unchanged, curly quotes included.
    EXPECT_EQ(drive(loop, runInstaller()).error, "The file \u201cinstall.sh\u201d doesn\u2019t exist.");
}

// The installer runs until killed and has a tar child, and SIGTERM is fatal in the table. The
// catch block copies signalsSent at the moment the await throws, proving that both processes had
// already been sent SIGTERM by then.
TEST_F(StartupProcessTest, CancellingTheRunEndsTheInstallerAndWhatItStartedBeforeTheAwaitEnds) {
    FakeProcessLauncher::Script installer;
    installer.runsUntilKilled = true;
    installer.standardOutput = "PELLORA_PROGRESS_V1:preparing\n";
    launcher->scripts["/payload/install.sh"] = installer;
    table->add(installer.pid, 1, "/payload/install.sh");
    table->add(installer.pid + 1, installer.pid, "/usr/bin/tar");  // the installer's own child
    table->fatalSignals = {SIGTERM};
    // The held queue keeps the run from going further until after cancel has been requested.
    queue->hold = true;
    bool cancelled = false;
    std::vector<std::pair<std::int32_t, int>> signalsWhenAwaitEnded;
    auto handle = spawn([](StartupProcessTest& test, bool& sawCancel,
                           std::vector<std::pair<std::int32_t, int>>& signalled) -> Task<void> {
        try {
            co_await test.runInstaller();
        } catch (const CancelledError&) {
            sawCancel = true;
            signalled = test.table->signalsSent;
        }
    }(*this, cancelled, signalsWhenAwaitEnded));
    loop.runUntilIdle();
    handle.cancel();
    queue->release();
    // At most 100 steps of 100 ms, 10 s of virtual time, for the cancelled task to finish.
    for (int i = 0; i < 100 && !handle.isFinished(); ++i) {
        loop.advance(100ms);
        loop.runUntilIdle();
    }
    EXPECT_TRUE(cancelled);
    // The installer's progress line must never reach the callback once the run is cancelled.
    EXPECT_TRUE(lines.empty()) << "a line reached the caller after the run ended";
    // Sorted so the comparison does not depend on the order in which the two signals were sent.
    std::sort(signalsWhenAwaitEnded.begin(), signalsWhenAwaitEnded.end());
    EXPECT_EQ(signalsWhenAwaitEnded,
              (std::vector<std::pair<std::int32_t, int>>{{installer.pid, SIGTERM}, {installer.pid + 1, SIGTERM}}));
    EXPECT_TRUE(table->processes.empty());
}

// The injected starter throws for the first or the second reader and otherwise delegates to
// startThread. Either way, run must fail with that error's text.
TEST_F(StartupProcessTest, AReaderThreadThatCannotBeStartedFailsTheRunInsteadOfEndingTheProgram) {
    FakeProcessLauncher::Script script;
    script.standardOutput = "PELLORA_PROGRESS_V1:preparing\n";
    launcher->scripts["/payload/install.sh"] = script;
    // The error code for a thread that cannot be created because resources are exhausted.
    const std::system_error outOfThreads(std::make_error_code(std::errc::resource_unavailable_try_again));
    for (int failingReader : {0, 1}) {
        SCOPED_TRACE(failingReader);
        int started = 0;
        StartupProcess starved{launcher, table, queue, [&](std::function<void()> body) {
                                   if (started++ == failingReader) throw outOfThreads;
                                   return StartupProcess::startThread(std::move(body));
                               }};
        auto out = drive(loop, starved.run("/payload/install.sh", {}, {}, {}));
        EXPECT_FALSE(out.value);
        EXPECT_EQ(out.error, outOfThreads.what());
    }
}

}  // namespace
