#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "support/DriveTask.h"
#include "engine/StartupProcess.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeWorkQueue.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class StartupProcessTest : public ::testing::Test {
public:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeWorkQueue> queue = std::make_shared<FakeWorkQueue>();
    StartupProcess installer{launcher, queue};
    std::vector<std::string> lines;

    Task<StartupProcess::Output> runInstaller() {
        return installer.run("/payload/install.sh", {"--no-launchd"}, Environment{{"PATH", "/usr/bin"}},
                             [this](std::string line) { lines.push_back(std::move(line)); });
    }
};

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
    EXPECT_EQ(out.value->diagnostics.size(), script.standardOutput.size() + script.standardError.size());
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
    EXPECT_EQ(out.took, std::chrono::milliseconds(200));
}

TEST_F(StartupProcessTest, LaunchFailureIsRaisedUnchanged) {
    FakeProcessLauncher::Script missing;
    missing.launchError = Error("NSCocoaErrorDomain", 4, "The file \u201cinstall.sh\u201d doesn\u2019t exist.");
    launcher->scripts["/payload/install.sh"] = missing;
    EXPECT_EQ(drive(loop, runInstaller()).error, "The file \u201cinstall.sh\u201d doesn\u2019t exist.");
}

TEST_F(StartupProcessTest, CancellingTheRunEndsItWithoutLinesAndStopsReading) {
    FakeProcessLauncher::Script installer;
    installer.runsUntilKilled = true;
    installer.standardOutput = "PELLORA_PROGRESS_V1:preparing\n";
    launcher->scripts["/payload/install.sh"] = installer;
    queue->hold = true;
    bool cancelled = false;
    auto handle = spawn([](StartupProcessTest& test, bool& sawCancel) -> Task<void> {
        try {
            co_await test.runInstaller();
        } catch (const CancelledError&) {
            sawCancel = true;
        }
    }(*this, cancelled));
    loop.runUntilIdle();
    handle.cancel();
    queue->release();
    loop.runUntilIdle();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(lines.empty()) << "a line reached the caller after the run ended";
    EXPECT_TRUE(launcher->childSignals.empty()) << "the installer is never killed";
}

TEST_F(StartupProcessTest, AReaderThreadThatCannotBeStartedFailsTheRunInsteadOfEndingTheProgram) {
    FakeProcessLauncher::Script script;
    script.standardOutput = "PELLORA_PROGRESS_V1:preparing\n";
    launcher->scripts["/payload/install.sh"] = script;
    const std::system_error outOfThreads(std::make_error_code(std::errc::resource_unavailable_try_again));
    for (int failingReader : {0, 1}) {
        SCOPED_TRACE(failingReader);
        int started = 0;
        StartupProcess starved{launcher, queue, [&](std::function<void()> body) {
                                   if (started++ == failingReader) throw outOfThreads;
                                   return StartupProcess::startThread(std::move(body));
                               }};
        auto out = drive(loop, starved.run("/payload/install.sh", {}, {}, {}));
        EXPECT_FALSE(out.value);
        EXPECT_EQ(out.error, outOfThreads.what());
    }
}

}  // namespace
