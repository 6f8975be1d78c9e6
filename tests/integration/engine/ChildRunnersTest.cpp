/*
 * Runs real /bin/sh children through the two runners: LifecycleProcess, a bounded run with a time
 * limit, output tails and a private work directory under the fixture's temporary directory, and
 * StartupProcess, an installer run that streams progress lines and gathers diagnostics. The
 * fixture wires one real launcher, process table, process tree and utility queue into the
 * LifecycleProcess, and runInRealTime drives each run's task on the virtual loop. The tests cover
 * capped output, an exact environment, killing children and grandchildren on timeout and on
 * cancellation, descriptor isolation, launch-failure messages, and removal of each work directory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>

#include "engine/LifecycleProcess.h"
#include "engine/StartupProcess.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "ProcessTestSupport.h"
#include "support/DriveTask.h"

using namespace pellora;
using namespace pellora::integration;
using namespace pellora::testing;

namespace {

class ChildRunnersTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    TempDir temp;
    std::shared_ptr<LinuxProcessLauncher> launcher = std::make_shared<LinuxProcessLauncher>();
    std::shared_ptr<LinuxProcessTable> table = std::make_shared<LinuxProcessTable>();
    // The tree is built over the same process table that the lifecycle runner is given.
    std::shared_ptr<UpdateProcessTree> tree = std::make_shared<UpdateProcessTree>(table);
    std::shared_ptr<ThreadWorkQueue> utilityQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    std::shared_ptr<ThreadWorkQueue> defaultQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::standard);
    // temp.path() is where the runner makes its work directories, which is why
    // workDirectoriesRemoved checks that this directory is empty.
    LifecycleProcess lifecycle{{launcher, table, tree, utilityQueue, temp.path()}};
    // The only variable the children get unless a test adds one;
    // EnvironmentIsExactlyTheGivenOneAndStatusIsReported checks that nothing else is inherited.
    Environment environment{{"PATH", "/usr/bin:/bin"}};

    // `timeout` is in seconds; the script runs as `/bin/sh -c script`.
    Outcome<LifecycleProcess::Output> runShell(const std::string& script, double timeout) {
        return runInRealTime(loop, lifecycle.run("/bin/sh", {"-c", script}, environment, timeout));
    }
    // Only the work directory's parent should remain: every run removes its own directory.
    bool workDirectoriesRemoved() const { return std::filesystem::is_empty(temp.path()); }
};

// 3,000,000 bytes per stream is far above kTailBytes, so both captures must be cut to exactly
// kTailBytes, and the end checks show that the last bytes are kept, not the first.
TEST_F(ChildRunnersTest, ChattyCommandKeepsOnlyTheTails) {
    // 3 MB on each stream, ending with a recognizable marker.
    auto out = runShell("head -c 3000000 /dev/zero | tr '\\0' a; echo -n END-OUT;"
                        "head -c 3000000 /dev/zero | tr '\\0' b >&2; echo -n END-ERR >&2; exit 0",
                        30);
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(out.value->status, 0);
    ASSERT_EQ(out.value->stdout.size(), LifecycleProcess::kTailBytes);
    ASSERT_EQ(out.value->stderr.size(), LifecycleProcess::kTailBytes);
    EXPECT_TRUE(out.value->stdout.ends_with(std::string(100, 'a') + "END-OUT"));
    EXPECT_TRUE(out.value->stderr.ends_with(std::string(100, 'b') + "END-ERR"));
    EXPECT_TRUE(workDirectoriesRemoved());
}

TEST_F(ChildRunnersTest, EnvironmentIsExactlyTheGivenOneAndStatusIsReported) {
    environment["ONLY_THIS"] = "yes";
    // Exit status 7 must be reported as the status, not as an error, and HOME must be missing even
    // though the test process has its own environment.
    auto out = runShell("env | sort; exit 7", 10);
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(out.value->status, 7);
    EXPECT_NE(out.value->stdout.find("ONLY_THIS=yes"), std::string::npos);
    EXPECT_EQ(out.value->stdout.find("HOME="), std::string::npos);
}

TEST_F(ChildRunnersTest, TimeLimitKillsChildAndBackgroundGrandchild) {
    const auto pidFile = temp.path() / "grandchild.pid";
    // `$!` writes the background sleeper's id and `$$` the shell's own; the one-second limit ends
    // the run long before either sleep does.
    auto out = runInRealTime(loop, lifecycle.run("/bin/sh", {"-c", "sleep 60 & echo $! > " + pidFile.string() +
                                                                        "; echo $$ >> " + pidFile.string() +
                                                                        ".parent; sleep 60"},
                                                 environment, 1.0));
    // With arguments given, the timeout message names the first one, "-c", not the executable.
    EXPECT_EQ(out.error, "Command timed out: -c.");
    // Not killed early: the run lasted at least the full time limit.
    EXPECT_GE(out.took.count(), 1.0);
    const pid_t grandchild = readPid(pidFile);
    const pid_t child = readPid(pidFile.string() + ".parent");
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(waitUntilGone(grandchild));
    EXPECT_TRUE(waitUntilGone(child));
    // The id files sit directly in temp.path() and must go before the emptiness check.
    std::filesystem::remove(pidFile);
    std::filesystem::remove(pidFile.string() + ".parent");
    EXPECT_TRUE(workDirectoriesRemoved());
}

TEST_F(ChildRunnersTest, TimeLimitKillsAGrandchildWhoseParentAlreadyExited) {
    // The subshell starts a sleeper and exits after half a second, orphaning it.
    const auto pidFile = temp.path() / "orphan.pid";
    // The parenthesised subshell starts a sleeper and exits, so by the 1.5-second limit the
    // sleeper has been reparented away from the shell the runner started, yet it must still be
    // killed.
    auto out = runShell("(sleep 60 & echo $! > " + pidFile.string() + "; sleep 0.5); sleep 60", 1.5);
    EXPECT_EQ(out.error, "Command timed out: -c.");
    const pid_t orphan = readPid(pidFile);
    ASSERT_GT(orphan, 0);
    EXPECT_TRUE(waitUntilGone(orphan)) << "the orphaned grandchild survived the time limit";
    std::filesystem::remove(pidFile);
    EXPECT_TRUE(workDirectoriesRemoved());
}

TEST_F(ChildRunnersTest, CancellingARunEndsTheChildAndItsBackgroundGrandchildBeforeTheAwaitEnds) {
    const auto pidFile = temp.path() / "child.pid";
    const auto grandchildFile = temp.path() / "grandchild.pid";
    bool continued = false;
    bool cancelled = false;
    bool childGoneWhenReported = false;
    bool grandchildGoneWhenReported = false;
    pid_t child = 0;
    pid_t grandchild = 0;
    // The ids are const references because they are read from the files only after the coroutine
    // has started and is suspended in run; the catch block checks liveness at the moment
    // cancellation arrives.
    auto handle = spawn([](const LifecycleProcess& runner, Environment env, std::string script, bool& after,
                           bool& sawCancel, const pid_t& childPid, const pid_t& grandchildPid, bool& childGone,
                           bool& grandchildGone) -> Task<void> {
        try {
            co_await runner.run("/bin/sh", {"-c", script}, env, 30);
            after = true;
        } catch (const CancelledError&) {
            sawCancel = true;
            childGone = !isRunning(childPid);
            grandchildGone = !isRunning(grandchildPid);
        }
    }(lifecycle, environment,
      "sleep 60 & echo $! > " + grandchildFile.string() + "; echo $$ > " + pidFile.string() + "; sleep 60", continued,
      cancelled, child, grandchild, childGoneWhenReported, grandchildGoneWhenReported));
    // Lets the coroutine launch the shell; readPid returns 0 when no id appears, hence the
    // ASSERT_GT checks below.
    loop.runUntilIdle();
    child = readPid(pidFile);
    grandchild = readPid(grandchildFile);
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    // Because the catch block samples isRunning as soon as CancelledError arrives, the runner must
    // end both processes before it throws.
    handle.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return handle.isFinished(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(continued);
    EXPECT_TRUE(childGoneWhenReported);
    EXPECT_TRUE(grandchildGoneWhenReported);
    std::filesystem::remove(pidFile);
    std::filesystem::remove(grandchildFile);
    EXPECT_TRUE(workDirectoriesRemoved()) << "removed before the cancellation was reported";
}

TEST_F(ChildRunnersTest, ChildrenSeeOnlyTheStandardStreamsAndAPrivateWorkDirectory) {
    // A descriptor this process holds without close-on-exec, as libraries sometimes do.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // Lists the shell's own descriptors, then the octal mode of the directory holding the file its
    // stdout writes to; the expected output is just 0, 1 and 2, then 700.
    auto out = runShell("ls /proc/$$/fd; stat -c %a \"$(dirname \"$(readlink /proc/$$/fd/1)\")\"", 10);
    ::close(leaked);
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(out.value->stdout, "0\n1\n2\n700\n");
}

TEST_F(ChildRunnersTest, TimeoutWithoutArgumentsNamesTheExecutable) {
    // Written as executable; it is run with no arguments and a 0.3-second limit.
    auto script = temp.write("tools/hang.sh", "#!/bin/sh\nexec sleep 30\n", true);
    auto out = runInRealTime(loop, lifecycle.run(script, {}, environment, 0.3));
    // With no arguments, the timeout message names the executable by its file name only, not its
    // full path.
    EXPECT_EQ(out.error, "Command timed out: hang.sh.");
    std::filesystem::remove_all(temp.path() / "tools");
    EXPECT_TRUE(workDirectoriesRemoved());
}

TEST_F(ChildRunnersTest, LaunchFailureIsRaisedAndCleansUp) {
    // The launch error uses the file name alone, in typographic quotes, and the work directory is
    // still removed.
    auto out = runInRealTime(loop, lifecycle.run(temp.path() / "missing-tool", {"start"}, environment, 5));
    EXPECT_EQ(out.error, "The file \u201cmissing-tool\u201d doesn\u2019t exist.");
    EXPECT_TRUE(workDirectoriesRemoved());
}

TEST_F(ChildRunnersTest, InstallerProgressLinesAndDiagnostics) {
    // A line over 64 KiB, a carriage return, a prefix mid-line, an unknown phase, noisy
    // standard error, and a final line without a line feed.
    auto script = temp.write("install.sh",
                             "#!/bin/sh\n"
                             "echo PELLORA_PROGRESS_V1:preparing\n"
                             "head -c 70000 /dev/zero | tr '\\0' x\n"
                             "echo\n"
                             "printf 'PELLORA_PROGRESS_V1:unpacking\\r\\n'\n"
                             "echo 'note PELLORA_PROGRESS_V1:backup'\n"
                             "echo PELLORA_PROGRESS_V1:dancing\n"
                             "head -c 100000 /dev/zero | tr '\\0' e >&2\n"
                             "echo PELLORA_PROGRESS_V1:componentWarning\n"
                             "echo err-tail >&2\n"
                             "printf PELLORA_PROGRESS_V1:restoring\n"
                             "exit 3\n",
                             true);
    StartupProcess installer(launcher, table, defaultQueue);
    std::vector<std::string> lines;
    // Each reported line is passed to the callback as it arrives.
    auto out = runInRealTime(loop, installer.run(script.string(), {}, environment,
                                                 [&](std::string line) { lines.push_back(std::move(line)); }));
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(out.value->status, 3);
    // Only a prefix at the start of a line with a known phase, ended by a line feed or by the end
    // of output, is reported; the CR-terminated, mid-line, unknown-phase and over-64-KiB lines are
    // all dropped.
    EXPECT_EQ(lines, (std::vector<std::string>{"PELLORA_PROGRESS_V1:preparing",
                                               "PELLORA_PROGRESS_V1:componentWarning",
                                               "PELLORA_PROGRESS_V1:restoring"}));
    // Both streams feed the diagnostics, capped at 65536 bytes; the 100,000 bytes of noise on
    // stderr force the cap, and the two endings allowed below cover either order of the final
    // writes across the streams.
    EXPECT_EQ(out.value->diagnostics.size(), 65536u);
    EXPECT_NE(out.value->diagnostics.find("err-tail"), std::string::npos);
    EXPECT_TRUE(out.value->diagnostics.ends_with("PELLORA_PROGRESS_V1:restoring") ||
                out.value->diagnostics.ends_with("err-tail\n"));
}

TEST_F(ChildRunnersTest, InstallerThatCannotLaunchRaises) {
    StartupProcess installer(launcher, table, defaultQueue);
    // A null line callback; the launch fails first and raises the same message LifecycleProcess
    // gives.
    auto out = runInRealTime(loop, installer.run((temp.path() / "nope.sh").string(), {}, environment, nullptr));
    EXPECT_EQ(out.error, "The file \u201cnope.sh\u201d doesn\u2019t exist.");
}

}  // namespace
