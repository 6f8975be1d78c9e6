#include "platform/posix/LinuxProcessLauncher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "base/Error.h"
#include "integration/platform/TempHome.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> launchShell(LinuxProcessLauncher& launcher, const std::string& script) {
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", script};
    return launcher.launch(spec);
}

LaunchSpec pipedShell(const std::string& script) {
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", script};
    spec.standardInput = StdioTarget::pipe();
    spec.standardOutput = StdioTarget::pipe();
    return spec;
}

std::string readToEnd(ChildProcess& child) {
    std::string output;
    for (std::string chunk; !(chunk = child.readAvailable(ChildProcess::Stream::standardOutput)).empty();) {
        output += chunk;
    }
    return output;
}

TEST(LinuxProcessLauncherTest, ATimedWaitEndsWithTheChildOrAtItsLimit) {
    LinuxProcessLauncher launcher;
    auto running = launchShell(launcher, "exec sleep 30");
    EXPECT_FALSE(running->waitForExit(20ms));
    EXPECT_FALSE(running->terminationStatus());

    // Woken by the exit: with a wait this long, a wait that slept out its limit never returns.
    running->sendSignal(SIGKILL);
    EXPECT_TRUE(running->waitForExit(std::chrono::hours(1)));
    EXPECT_EQ(running->terminationStatus(), SIGKILL);

    auto exiting = launchShell(launcher, "exit 3");
    EXPECT_TRUE(exiting->waitForExit(std::chrono::hours(1)));
    EXPECT_EQ(exiting->terminationStatus(), 3);
    EXPECT_TRUE(exiting->waitForExit(0us)) << "an exited child answers at once";
}

TEST(LinuxProcessLauncherTest, APipedInputReachesTheChildInItsWorkingDirectory) {
    LinuxProcessLauncher launcher;
    testing::TempDir directory;
    LaunchSpec spec = pipedShell("pwd; cat");
    spec.workingDirectory = directory.path().string();
    auto child = launcher.launch(spec);
    std::string output;
    std::thread reader([&] { output = readToEnd(*child); });
    EXPECT_TRUE(child->writeInput("hello\n"));
    EXPECT_TRUE(child->writeInput(std::string(300000, 'x')));  // past a pipe's capacity, read as it goes
    EXPECT_TRUE(child->closeInput());
    reader.join();
    EXPECT_EQ(output, std::filesystem::canonical(directory.path()).string() + "\nhello\n" + std::string(300000, 'x'));
    EXPECT_EQ(child->waitUntilExit(), 0);
    EXPECT_FALSE(child->closeInput()) << "closed once";
    EXPECT_FALSE(child->writeInput("late"));

    // Without a pipe the child reads the null device, and there is nothing to write to.
    spec.standardInput = StdioTarget::nullDevice();
    spec.workingDirectory.reset();
    auto unpiped = launcher.launch(spec);
    EXPECT_FALSE(unpiped->writeInput("ignored"));
    EXPECT_EQ(readToEnd(*unpiped), std::filesystem::current_path().string() + "\n");
    EXPECT_EQ(unpiped->waitUntilExit(), 0);

    spec.workingDirectory = (directory.path() / "gone").string();
    EXPECT_THROW(launcher.launch(spec), Error);
}

// A child that stopped reading must not take this process down with SIGPIPE, and a writer
// waiting for room in a full pipe is woken by stopReading.
TEST(LinuxProcessLauncherTest, WritingToAChildThatDoesNotReadFailsWithoutWaitingForever) {
    LinuxProcessLauncher launcher;
    auto gone = launcher.launch(pipedShell("exit 0"));
    EXPECT_EQ(gone->waitUntilExit(), 0);
    EXPECT_FALSE(gone->writeInput("request"));
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the raised SIGPIPE was taken back";

    auto idle = launcher.launch(pipedShell("exec sleep 30"));
    bool written = true;
    std::thread writer([&] { written = idle->writeInput(std::string(4 << 20, 'x')); });
    std::this_thread::sleep_for(100ms);
    idle->stopReading();
    writer.join();
    EXPECT_FALSE(written);
    idle->sendSignal(SIGKILL);
    EXPECT_EQ(idle->waitUntilExit(), SIGKILL);
}

}  // namespace
}  // namespace pellora
