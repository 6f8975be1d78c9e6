/*
 * Checks BrowserRuntime against a fake engine in virtual time. A start runs load and initialize
 * once with fixed settings, failures are recorded by code, and the command line gets its switches.
 * Shutdown pumps the engine until closing browsers finish or five seconds pass. The fixture gives
 * the runtime its own profile root under a temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class BrowserRuntimeTest : public ::testing::Test {
protected:
    mode_t modeOf(const std::filesystem::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Masks the mode down to permission bits; a failed stat leaves the zeroed struct, giving
        // 0.
        return info.st_mode & 0777;
    }

    VirtualEventLoop loop;
    MainLoopScope loopScope{loop};
    TempDir root;
    FakeBrowserEngine engine;
    BrowserRuntime runtime{engine, loop, root.path() / "Pellora" / "Browser"};
};

TEST_F(BrowserRuntimeTest, StartsOnceWithItsSettingsAndNeverAfterShutdown) {
    ASSERT_TRUE(runtime.start());
    // A second start on a running runtime succeeds without initializing the engine again.
    EXPECT_TRUE(runtime.start());
    EXPECT_EQ(engine.initializations, 1);
    EXPECT_TRUE(runtime.initialized());
    EXPECT_FALSE(runtime.browserRuntimeLastError());
    ASSERT_TRUE(engine.settings);
    EXPECT_TRUE(engine.settings->persistSessionCookies);
    EXPECT_EQ(engine.settings->backgroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(engine.settings->rootCachePath, (root.path() / "Pellora" / "Browser").string());
    EXPECT_EQ(engine.settings->cachePath, (root.path() / "Pellora" / "Browser" / "Profiles" / "default").string());
    // Mode 0700 lets only the owner read, write or enter the cache directory.
    EXPECT_EQ(modeOf(runtime.globalCachePath()), 0700u);

    runtime.shutdown();
    EXPECT_FALSE(runtime.initialized());
    EXPECT_TRUE(runtime.shuttingDown());
    EXPECT_EQ(engine.shutdowns, 1);
    EXPECT_EQ(engine.unloads, 1);
    // Once shut down, the runtime cannot start again, and a second shutdown makes no further call
    // into the engine.
    EXPECT_FALSE(runtime.start());
    runtime.shutdown();
    EXPECT_EQ(engine.shutdowns, 1);
}

TEST_F(BrowserRuntimeTest, FailedStartsRecordWhy) {
    struct Row {
        bool loads, initializes;
        const char* error;
        int unloads;
    } rows[] = {{false, true, "cef_framework_unavailable", 0}, {true, false, "cef_initialize_failed", 1}};
    for (const auto& row : rows) {
        FakeBrowserEngine failing;
        failing.loadSucceeds = row.loads;
        failing.initializeSucceeds = row.initializes;
        BrowserRuntime failed(failing, loop, root.path() / "Browser");
        EXPECT_FALSE(failed.start());
        EXPECT_EQ(failed.browserRuntimeLastError(), std::optional<std::string>(row.error));
        // When loading fails nothing is unloaded. When only initialize fails, the loaded framework
        // is unloaded once.
        EXPECT_EQ(failing.unloads, row.unloads);
        // Shutdown after a failed start only marks the runtime as shutting down.
        failed.shutdown();
        EXPECT_TRUE(failed.shuttingDown());
        EXPECT_EQ(failing.shutdowns, 0);
    }
}

TEST_F(BrowserRuntimeTest, CommandLineAddsNoNotificationsAndKeepsEarlierDisabledFeatures) {
    struct Row {
        const char* existing;
        const char* expected;
    } rows[] = {{nullptr, "PushMessaging,NotificationTriggers"},
                {"", "PushMessaging,NotificationTriggers"},
                {"Foo,Bar", "Foo,Bar,PushMessaging,NotificationTriggers"}};
    for (const auto& row : rows) {
        FakeBrowserEngine fresh;
        // Earlier disabled features are kept and the two notification features are appended with
        // commas. A null or empty existing value gives just the two.
        if (row.existing) fresh.commandLine.appendSwitchWithValue("disable-features", row.existing);
        BrowserRuntime started(fresh, loop, root.path() / "Browser");
        ASSERT_TRUE(started.start());
        EXPECT_EQ(fresh.commandLine.switchValue("disable-features"), row.expected);
        EXPECT_TRUE(fresh.commandLine.hasSwitch("disable-notifications"));
        EXPECT_TRUE(fresh.commandLine.hasSwitch("use-mock-keychain"));
    }
}

TEST_F(BrowserRuntimeTest, ShutdownWaitsForClosingBrowsersAtMostFiveSeconds) {
    ASSERT_TRUE(runtime.start());
    int slices = 0;
    engine.onRunMessageLoop = [&](Duration slice) {
        ++slices;
        loop.advance(slice);
    };
    runtime.shutdown();
    // With no live browser, shutdown returns without pumping the engine even once.
    EXPECT_EQ(slices, 0) << "no live browser, no wait";

    engine.closesWhileWaiting = false;
    BrowserRuntime busy(engine, loop, root.path() / "Busy");
    ASSERT_TRUE(busy.start());
    // One live browser that the engine never closes makes shutdown poll until the five-second
    // limit, ending within one slice past it. The count is then forced to zero.
    busy.browserCreated();
    const Duration before = loop.uptime();
    busy.shutdown();
    EXPECT_GE(loop.uptime() - before, std::chrono::seconds(5));
    EXPECT_LT(loop.uptime() - before, std::chrono::milliseconds(5100));
    EXPECT_EQ(busy.liveBrowserCount(), 0);

    BrowserRuntime closing(engine, loop, root.path() / "Closing");
    ASSERT_TRUE(closing.start());
    closing.browserCreated();
    engine.onRunMessageLoop = [&](Duration slice) {
        loop.advance(slice);
        // Closing during the first pumped slice ends the wait after exactly one poll interval.
        closing.browserClosed();
    };
    const Duration start = loop.uptime();
    closing.shutdown();
    EXPECT_EQ(loop.uptime() - start, BrowserRuntime::kShutdownPollInterval);
}

TEST_F(BrowserRuntimeTest, LiveBrowserCountNeverGoesBelowZero) {
    // browserClosed clamps at zero, so an unmatched close does not push a later count negative.
    runtime.browserClosed();
    EXPECT_EQ(runtime.liveBrowserCount(), 0);
    runtime.browserCreated();
    runtime.browserClosed();
    runtime.browserClosed();
    EXPECT_EQ(runtime.liveBrowserCount(), 0);
}

}  // namespace
