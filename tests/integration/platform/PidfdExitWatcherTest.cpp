/*
 * Drives PidfdExitWatcher on a GLib main loop with real sleep processes that the tests kill,
 * pumping the default main context until a callback runs or a time limit passes. The checks are:
 * callbacks run only from the loop and once per exit, a dropped watch never fires, a process
 * already reaped is still reported, and a callback may destroy its own watch.
 */
#include "platform/linux/glib/PidfdExitWatcher.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>

#include "platform/linux/glib/GLibEventLoop.h"

// Passed to posix_spawn so the sleepers inherit this process's environment.
extern char** environ;

namespace pellora {
namespace {

// Non-blocking iterations until the predicate holds or the limit passes; it returns the final
// check, and with a predicate that is never true it just pumps the loop for the whole limit.
bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

pid_t spawnSleeper() {
    pid_t pid = 0;
    // Writable arrays because posix_spawn takes non-const argv strings; sixty seconds keeps the
    // child alive until the test kills it.
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    return pid;
}

class PidfdExitWatcherTest : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so the watcher goes before
    // scope and loop.
    GLibEventLoop loop;
    MainLoopScope scope{loop};
    PidfdExitWatcher watcher;
};

TEST_F(PidfdExitWatcherTest, AKilledProcessIsReportedOnceAndADroppedWatchNeverFires) {
    const pid_t watched = spawnSleeper();
    const pid_t unwatched = spawnSleeper();
    int exits = 0;
    int droppedExits = 0;
    auto watch = watcher.watch(watched, [&] { ++exits; });
    auto dropped = watcher.watch(unwatched, [&] { ++droppedExits; });
    ASSERT_TRUE(watch);
    ASSERT_TRUE(dropped);
    // Dropped before the kill, so any later callback for it would be a fault.
    dropped.reset();

    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(exits, 0);  // a running process is not reported
    kill(unwatched, SIGKILL);
    kill(watched, SIGKILL);
    // Still unreaped (a zombie) counts as ended: a supervisor need not be the parent.
    ASSERT_TRUE(iterateUntil([&] { return exits == 1; }));
    // Pumps a further 50 ms so a duplicate or stray callback has time to show up.
    iterateUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(droppedExits, 0);
    // The killed children stay zombies until reaped here.
    waitpid(watched, nullptr, 0);
    waitpid(unwatched, nullptr, 0);
}

TEST_F(PidfdExitWatcherTest, AProcessAlreadyGoneIsReportedOnTheNextTurn) {
    const pid_t gone = spawnSleeper();
    kill(gone, SIGKILL);
    // Reaped before the watch starts, so the process no longer exists at all.
    waitpid(gone, nullptr, 0);
    int exits = 0;
    auto watch = watcher.watch(gone, [&] { ++exits; });
    ASSERT_TRUE(watch);
    EXPECT_EQ(exits, 0);  // never from inside watch(): the caller may still be setting up
    ASSERT_TRUE(iterateUntil([&] { return exits == 1; }));
}

TEST_F(PidfdExitWatcherTest, TheCallbackMayDropItsOwnWatch) {
    const pid_t watched = spawnSleeper();
    // Declared before the lambda, which captures it by reference.
    std::unique_ptr<ProcessExitWatcher::Watch> watch;
    bool fired = false;
    watch = watcher.watch(watched, [&] {
        watch.reset();
        fired = true;
    });
    kill(watched, SIGKILL);
    ASSERT_TRUE(iterateUntil([&] { return fired; }));
    EXPECT_FALSE(watch);
    waitpid(watched, nullptr, 0);
}

}  // namespace
}  // namespace pellora
