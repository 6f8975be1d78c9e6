#include "platform/posix/LinuxProcessLauncher.h"

#include <gtest/gtest.h>

#include <csignal>

namespace pellora {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> launchShell(LinuxProcessLauncher& launcher, const std::string& script) {
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", script};
    return launcher.launch(spec);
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

}  // namespace
}  // namespace pellora
