/*
 * Exercises EngineSync: version comparison as a pure function, the plan drawn from the payload's
 * version file and the target's VERSION file, the installer's search path and environment,
 * failures on missing payload files, the sweep of leftover staging directories under directory
 * locks, and removal of the staging directory on the file queue. The fixture builds a payload and
 * a target directory under a unique temporary root, which the destructor removes. makeSync builds
 * a new EngineSync on each call, but the launcher, locks and file queue are shared, so launches,
 * locks and queued jobs stay observable. Sync tests run their coroutines on a virtual event loop
 * until idle.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>

#include "base/Uuid.h"
#include "base/VirtualEventLoop.h"
#include "engine/EngineSync.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeDirectoryLocks.h"
#include "fakes/FakeWorkQueue.h"
#include "platform/ToolPaths.h"

using namespace pellora;
namespace fs = std::filesystem;

namespace {

TEST(EngineSyncVersions, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Worked example: "-1.0" has an empty core, which equals "0.0", and the pre-release "1.0"
    // makes it older, hence -1. Likewise "" against "0.0.1" compares 0 with 0.0.1.
    const Case cases[] = {
        {"1.4.0", "1.4.0", 0},
        {"1.4", "1.4.0", 0},            // a missing position counts as 0
        {" 1.4.0\n", "1.4.0", 0},       // white space and line breaks trimmed
        {"1.10.0", "1.9.9", 1},         // numbers, not text
        {"1.9.9", "1.10.0", -1},
        {"1..4", "1.4", 0},             // empty pieces dropped
        {"1.x.0", "1.0.0", 0},          // a piece that is not a number counts as 0
        {"+2.0", "2.0", 0},             // a leading sign is part of the number
        {"-1.0", "0.0", -1},            // split at the first "-": an empty core
        {"1.2.0-beta", "1.2.0", -1},    // a pre-release is older than its release
        {"1.2.0", "1.2.0-beta", 1},
        {"1.2.0-", "1.2.0", 0},         // an empty pre-release part has no identifiers
        {"1.4.0-beta.2", "1.4.0", -1},
        {"1.0-beta.10", "1.0-beta.9", 1},   // numeric identifiers by value
        {"1.0-beta.01", "1.0-beta.1", 0},   // the same number spelled twice
        {"1.0-beta", "1.0-beta.1", -1},     // fewer identifiers: older
        {"1.0-beta.1", "1.0-beta", 1},
        {"1.0-1", "1.0-alpha", -1},         // a numeric identifier is below a word
        {"1.0-alpha", "1.0-1", 1},
        {"1.0-alpha", "1.0-beta", -1},
        {"1.0-rc10", "1.0-rc9", 1},         // words compare naturally: digits as numbers
        {"1.0-RC1", "1.0-rc1", 0},          // and without regard to case
        {"1.0-rc-1", "1.0-rc-2", -1},       // later dashes belong to the pre-release
        {"99999999999999999999", "0", 0},   // out of range: not a number
        {"", "", 0},
        {"", "0.0.1", -1},
    };
    // Each row is checked with its arguments swapped as well, and the swapped call must give the
    // negated result.
    for (const auto& c : cases) {
        EXPECT_EQ(EngineSync::compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(EngineSync::compareVersions(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

class EngineSyncTest : public ::testing::Test {
protected:
    // Only payload and target are made; root/tmp is left for the code under test to create.
    EngineSyncTest() {
        fs::create_directories(payload);
        fs::create_directories(target);
    }
    ~EngineSyncTest() override { fs::remove_all(root); }

    EngineSync makeSync() {
        EngineSync::Ports ports;
        ports.payloadDirectory = payload;
        // The process table and work queue are new for each EngineSync, but the launcher is the
        // fixture's.
        ports.runner = std::make_shared<StartupProcess>(launcher, std::make_shared<FakeProcessTable>(),
                                                       std::make_shared<FakeWorkQueue>());
        ports.fileQueue = fileQueue;
        ports.temporaryDirectory = root / "tmp";
        ports.locks = locks;
        // Read through a lambda, so a test that changes environment after makeSync is still seen.
        ports.environment = [this] { return environment; };
        return EngineSync(std::move(ports));
    }
    // Binary mode writes the text byte for byte, so test bytes reach the file unchanged.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path root = fs::temp_directory_path() / ("engine-sync-test-" + makeUuidString());
    fs::path payload = root / "engine-payload";
    fs::path target = root / "pellora";
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeDirectoryLocks> locks = std::make_shared<FakeDirectoryLocks>();
    std::shared_ptr<FakeWorkQueue> fileQueue = std::make_shared<FakeWorkQueue>();
    Environment environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/someone"}};
};

TEST_F(EngineSyncTest, PlanFromPayloadAndInstalledVersions) {
    struct Case {
        std::optional<std::string> payloadVersion;  // absent: no version resource
        std::optional<std::string> installed;       // absent: no VERSION file
        EngineSync::Plan expected;
    };
    const std::string notUtf8 = "1.0\xff";
    // A VERSION file that is missing or unreadable as text means a first install. Installed
    // garbage reads as 0, so any payload is an upgrade. An older or equal payload is skipped. A
    // payload version that is empty, blank, unreadable or missing is skipped whatever is
    // installed.
    const Case cases[] = {
        {"1.4.0", "1.4.0", EngineSync::Plan::skip},
        {"1.4.0\n", "1.4.0-beta.2\n", EngineSync::Plan::upgrade},
        {"1.9.9", "1.10.0", EngineSync::Plan::skip},  // a newer installation stays
        {"1.4.0", "1.4", EngineSync::Plan::skip},
        {"1.4.0", std::nullopt, EngineSync::Plan::firstInstall},
        {"1.4.0", notUtf8, EngineSync::Plan::firstInstall},  // unreadable as text
        {"1.4.0", "garbage\x01", EngineSync::Plan::upgrade},  // reads as 0
        {"", "1.0.0", EngineSync::Plan::skip},                // empty version resource
        {" \n", std::nullopt, EngineSync::Plan::skip},
        {notUtf8, std::nullopt, EngineSync::Plan::skip},
        {std::nullopt, std::nullopt, EngineSync::Plan::skip},
    };
    for (const auto& c : cases) {
        // Both files are removed before each case, so nothing carries over from the previous one.
        fs::remove(payload / "engine-payload-version.txt");
        fs::remove(target / "VERSION");
        if (c.payloadVersion) write(payload / "engine-payload-version.txt", *c.payloadVersion);
        if (c.installed) write(target / "VERSION", *c.installed);
        EXPECT_EQ(makeSync().plan(target), c.expected)
            << c.payloadVersion.value_or("<none>") << " over " << c.installed.value_or("<none>");
    }
}

TEST_F(EngineSyncTest, InstallerEnvironmentAddsTheMissingSystemDirectoriesAndAsksForProgress) {
    struct Case {
        std::optional<std::string> inherited;
        std::string expected;
    };
    // /sbin, /usr/sbin and /usr/local/bin go in front, in that order, when missing. A PATH that
    // already holds them all is kept as it is, and an absent PATH leaves a trailing colon.
    const Case cases[] = {
        {"/usr/bin:/bin", "/sbin:/usr/sbin:/usr/local/bin:/usr/bin:/bin"},
        {"/sbin:/usr/sbin:/bin:/usr/bin:/usr/local/bin", "/sbin:/usr/sbin:/bin:/usr/bin:/usr/local/bin"},
        {std::nullopt, "/sbin:/usr/sbin:/bin:/usr/bin:/usr/local/bin:"},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineSync::installerSearchPath(c.inherited), c.expected);

    // HOME is copied from the inherited environment, the progress variable is set to 1, and PATH
    // is built from the inherited one.
    auto installer = makeSync().installerEnvironment();
    EXPECT_EQ(installer.at("PELLORA_SPLASH_PROGRESS"), "1");
    EXPECT_EQ(installer.at("HOME"), "/home/someone");
    EXPECT_EQ(installer.at("PATH"), cases[0].expected);
}

TEST_F(EngineSyncTest, MissingPayloadFilesFailBeforeAnythingRuns) {
    VirtualEventLoop loop;
    MainLoopScope scope(loop);
    struct Case {
        bool archive;
        bool script;
        std::string error;
    };
    // The archive keeps its fixed name, but the user reads of the machine they have.
    utsname machine{};
    ASSERT_EQ(::uname(&machine), 0);
    const std::string missing = std::string("This Pellora build is missing the ") + machine.machine +
                                " files it needs. Please re-download from pellora.app.";
    // The archive is checked before the installer, so with both missing the archive message is
    // shown.
    const Case cases[] = {
        {false, true, missing},
        {false, false, missing},
        {true, false, "This Pellora build is missing its installer. Please re-download from pellora.app."},
    };
    for (const auto& c : cases) {
        fs::remove(payload / "engine-payload-arm64.tar.gz");
        fs::remove(payload / "install.sh");
        if (c.archive) write(payload / "engine-payload-arm64.tar.gz", "archive");
        if (c.script) write(payload / "install.sh", "#!/bin/sh\n");
        std::string error;
        bool done = false;
        // The EngineSync is moved into the coroutine frame, so it outlives the temporary. The
        // error and done references stay valid because the loop runs to idle inside this
        // iteration.
        spawn([](EngineSync sync, fs::path dir, std::string& message, bool& finished) -> Task<void> {
            try {
                co_await sync.sync(dir, EngineSync::Plan::firstInstall, nullptr);
            } catch (const EngineSync::SyncError& failure) {
                message = failure.localizedDescription();
            }
            finished = true;
        }(makeSync(), target, error, done));
        loop.runUntilIdle();
        // The failure must come without waiting on any queue or process.
        ASSERT_TRUE(done);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(launcher->launches.empty());
        // The failure comes before any staging directory is created.
        EXPECT_FALSE(fs::exists(root / "tmp"));
    }
}

}  // namespace

TEST_F(EngineSyncTest, SweepRemovesOnlyThisUsersStagingDirectoriesThatNoLiveSyncHolds) {
    const fs::path tmp = root / "tmp";
    const fs::path stale = tmp / "pellora-engine-sync-stale";
    const fs::path live = tmp / "pellora-engine-sync-live";
    const fs::path foreign = tmp / "pellora-engine-sync-foreign";
    const fs::path other = tmp / "pellora-other";
    // A stale directory with content, one locked here, one locked by someone else, and one whose
    // name lacks the prefix.
    for (const auto& dir : {stale / "extracted", live, foreign, other}) fs::create_directories(dir);
    // A plain file and a symlink with the prefix must both survive: only real directories are
    // swept.
    write(tmp / "pellora-engine-sync-file", "not a directory");
    fs::create_directory_symlink(other, tmp / "pellora-engine-sync-link");
    // Held for the whole test, so the sweep cannot take this lock.
    auto liveLock = locks->tryLock(live);
    locks->foreign.insert(foreign);

    // The return value lists exactly what was removed.
    EXPECT_EQ(EngineSync::sweepStaleStaging(*locks, tmp), std::vector<fs::path>{stale});
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& kept : {live, foreign, other, tmp / "pellora-engine-sync-file", tmp / "pellora-engine-sync-link"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    // The sweep released the locks it took; only the test's own lock remains.
    EXPECT_EQ(*locks->held, std::set<fs::path>{live});  // the sweep let go of what it locked
    // A directory that does not exist gives an empty result rather than an error.
    EXPECT_TRUE(EngineSync::sweepStaleStaging(*locks, root / "missing").empty());
}

TEST_F(EngineSyncTest, TheStagingDirectoryIsRemovedOnTheFileQueueOnceTheInstallerEnded) {
    VirtualEventLoop loop;
    MainLoopScope scope(loop);
    write(payload / "engine-payload-version.txt", "2.0.0");
    write(payload / "engine-payload-arm64.tar.gz", "archive");
    write(payload / "install.sh", "#!/bin/sh\n");
    // tar is faked by creating release/install.sh in its fourth argument, the extraction
    // directory. Any other launch is the installer, which holds the file queue from then on.
    launcher->respond = [&](const LaunchSpec& spec) {
        if (spec.executable == toolpaths::kTar) {
            fs::create_directories(fs::path(spec.arguments.at(3)) / "release");
            write(fs::path(spec.arguments.at(3)) / "release" / "install.sh", "#!/bin/sh\n");
        } else {
            fileQueue->hold = true;  // the installer runs: what the file queue gets next waits
        }
        return FakeProcessLauncher::Script{};
    };
    auto sync = makeSync();
    bool done = false;
    spawn([](const EngineSync& engineSync, fs::path into, bool& finished) -> Task<void> {
        co_await engineSync.sync(into, EngineSync::Plan::firstInstall, nullptr);
        finished = true;
    }(sync, target, done));
    loop.runUntilIdle();
    // The one held job is the staging cleanup, and sync waits on it.
    ASSERT_EQ(fileQueue->pending.size(), 1u);
    EXPECT_FALSE(done);
    EXPECT_FALSE(fs::is_empty(root / "tmp"));

    fileQueue->release();
    loop.runUntilIdle();
    // Releasing the queue lets the cleanup run, and only then does sync return.
    EXPECT_TRUE(done);
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}
