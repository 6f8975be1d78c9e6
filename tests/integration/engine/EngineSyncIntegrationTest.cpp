// The payload sync with real tar, real installers and the reference Engine's own payload:
// installation and upgrade, installers and archives that fail, and no staging directory
// left behind, whatever the outcome.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "ProcessTestSupport.h"
#include "support/DriveTask.h"
#include "engine/EngineSync.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/PosixDirectoryLocks.h"
#include "platform/posix/ThreadWorkQueue.h"

using namespace pellora;
using namespace pellora::integration;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

// PELLORA_BUNDLE_DIR is given at build time; this is the reference Engine's payload inside that
// bundle.
const fs::path kBundledPayload = fs::path(PELLORA_BUNDLE_DIR) / "Contents/Resources/engine-payload";

std::string readText(const fs::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class EngineSyncIntegrationTest : public ::testing::Test {
protected:
    // staging lies inside temp, and temp is declared before it, so the directory can be created
    // here.
    EngineSyncIntegrationTest() { fs::create_directories(staging); }

    // Each sync gets a fresh installer runner on its own process table; the environment lambda
    // reads the member at call time, so changes a test makes before syncing reach the installer.
    EngineSync makeSync(const fs::path& payload) {
        EngineSync::Ports ports;
        ports.payloadDirectory = payload;
        ports.runner = std::make_shared<StartupProcess>(launcher, std::make_shared<LinuxProcessTable>(), standardQueue);
        ports.fileQueue = utilityQueue;
        ports.temporaryDirectory = staging;
        ports.locks = std::make_shared<PosixDirectoryLocks>();
        ports.environment = [this] { return environment; };
        return EngineSync(std::move(ports));
    }
    // Runs a sync to its end; the error text, empty on success.
    std::string sync(const fs::path& payload, EngineSync::Plan plan) {
        // Every progress line is collected into `lines`; the 120-second limit covers the real
        // installer, and `finished` shows the sync reached its end.
        auto out = runInRealTime(loop, completes(makeSync(payload).sync(target, plan, [this](std::string line) {
                                     lines.push_back(std::move(line));
                                 })),
                                 std::chrono::seconds(120));
        EXPECT_TRUE(out.finished);
        return out.error;
    }
    // A payload whose archive is made by tar from `files` (path → content; a path ending in
    // "/" is a directory), with an installer script beside it.
    fs::path payloadOf(const std::map<std::string, std::string>& files) {
        // A fresh tree directory each call, so one test's payloads never mix.
        const fs::path tree = temp.path() / ("tree-" + makeUuidString());
        fs::create_directories(tree);
        for (const auto& [name, content] : files) {
            // A name ending in "/" becomes an empty directory inside the archive.
            if (name.ends_with("/")) {
                fs::create_directories(tree / name);
                continue;
            }
            // temp.write takes a path relative to temp, and every file is made executable,
            // installer scripts included.
            temp.write(fs::relative(tree / name, temp.path()).string(), content, true);
        }
        const fs::path payload = temp.path() / ("payload-" + makeUuidString());
        fs::create_directories(payload);
        // The archive holds the tree's contents from ".", so "release/..." entries sit at its top
        // level.
        const std::string command = "tar czf '" + (payload / "engine-payload-arm64.tar.gz").string() + "' -C '" +
                                    tree.string() + "' .";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // Only a placeholder beside the archive: the error texts below show the installer run is
        // the one inside the archive's release directory.
        std::ofstream(payload / "install.sh") << "#!/bin/sh\n";
        std::ofstream(payload / "engine-payload-version.txt") << "9.9.9\n";
        return payload;
    }
    bool stagingEmpty() const { return fs::is_empty(staging); }

    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    TempDir temp;
    // Scratch space the sync is handed; every test ends by checking that nothing is left in it.
    fs::path staging = temp.path() / "tmp";
    fs::path target = temp.path() / "home" / "pellora";
    // PATH comes from the test process so that tar and the installer's tools are found; HOME
    // points into the temporary directory.
    Environment environment{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                            {"HOME", (temp.path() / "home").string()},
                            {"PELLORA_RUNTIME_MODE", "symlink"}};
    std::vector<std::string> lines;
    std::shared_ptr<LinuxProcessLauncher> launcher = std::make_shared<LinuxProcessLauncher>();
    std::shared_ptr<ThreadWorkQueue> utilityQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    std::shared_ptr<ThreadWorkQueue> standardQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::standard);
};

TEST_F(EngineSyncIntegrationTest, InstallsTheBundledEngineThenUpgradesAnOlderOne) {
    auto sync = makeSync(kBundledPayload);
    const auto version = sync.payloadVersion();
    ASSERT_TRUE(version);
    // No installation at the target yet, so the plan is a first install.
    ASSERT_EQ(sync.plan(target), EngineSync::Plan::firstInstall);

    ASSERT_EQ(this->sync(kBundledPayload, EngineSync::Plan::firstInstall), "");
    // The installed VERSION must compare equal to the payload's own version.
    EXPECT_EQ(EngineSync::compareVersions(readText(target / "VERSION"), *version), 0);
    EXPECT_TRUE(fs::exists(target / "bin" / "pellora"));
    ASSERT_GE(lines.size(), 4u);
    // The first three progress lines must come in this order; at least one more must follow.
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"PELLORA_PROGRESS_V1:preparing", "PELLORA_PROGRESS_V1:unpacking",
                                        "PELLORA_PROGRESS_V1:installing"}));
    // An installation at the payload's version needs no sync.
    EXPECT_EQ(sync.plan(target), EngineSync::Plan::skip);
    EXPECT_TRUE(stagingEmpty());

    // An older installation: its data stays, its program is replaced.
    std::ofstream(target / "VERSION") << "0.0.1\n";
    std::ofstream(target / "data" / "keep.txt") << "mine";
    ASSERT_EQ(sync.plan(target), EngineSync::Plan::upgrade);
    lines.clear();
    ASSERT_EQ(this->sync(kBundledPayload, EngineSync::Plan::upgrade), "");
    EXPECT_EQ(sync.plan(target), EngineSync::Plan::skip);
    EXPECT_EQ(readText(target / "data" / "keep.txt"), "mine");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PELLORA_PROGRESS_V1:backup"), lines.end());
    EXPECT_TRUE(stagingEmpty());
}

TEST_F(EngineSyncIntegrationTest, AnInstallerFailingAfterProgressLinesRaisesItsStatusAndTail) {
    // Test switches read by the reference installer: fail during the components phase and exit
    // with code 3.
    environment["PELLORA_TEST_INSTALL_FAIL"] = "components";
    environment["PELLORA_TEST_INSTALL_EXIT"] = "3";
    const auto error = sync(kBundledPayload, EngineSync::Plan::firstInstall);
    // The error starts with the exit code, then carries the installer's own message from its
    // output.
    EXPECT_TRUE(error.starts_with("The installer exited with code 3. ")) << error;
    EXPECT_NE(error.find("installation failed during components (test switch)"), std::string::npos) << error;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PELLORA_PROGRESS_V1:installing"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PELLORA_PROGRESS_V1:components"), lines.end());
    // The failed install must leave no VERSION at the target.
    EXPECT_FALSE(fs::exists(target / "VERSION"));
    EXPECT_TRUE(stagingEmpty());
}

TEST_F(EngineSyncIntegrationTest, ArchivesAndInstallersThatCannotWorkFailWithTheirReason) {
    // 3 MB of output before the last line, so only a tail of it can fit into the error text.
    const std::string bigOutput = "#!/bin/sh\nhead -c 3000000 /dev/zero | tr '\\0' x\necho last words\nexit 1\n";
    struct Case {
        std::string name;
        std::map<std::string, std::string> files;  // empty: a corrupt archive
        std::string error;                           // prefix of the error text
    };
    // The empty expected error belongs to the one case that must succeed: a file that sorts before
    // "release" must not stop the release directory from being found.
    const Case cases[] = {
        {"corrupt archive", {}, "Couldn't unpack the Pellora files: tar exit 2: "},
        {"no release directory", {{"README", "x"}}, "Couldn't unpack the Pellora files: no release directory inside tarball"},
        {"no installer", {{"release/VERSION", "1"}}, "Couldn't unpack the Pellora files: release dir has no install.sh"},
        {"a file beside the release", {{"0-notes.txt", "x"}, {"release/install.sh", "#!/bin/sh\necho PELLORA_PROGRESS_V1:initializing\nexit 0\n"}}, ""},
        {"installer printing megabytes", {{"release/install.sh", bigOutput}}, "The installer exited with code 1. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        fs::path payload;
        if (c.files.empty()) {
            payload = payloadOf({{"release/install.sh", "#!/bin/sh\n"}});
            // A valid payload is built first and its archive then replaced with bytes that are not
            // gzip, which tar rejects with exit 2.
            std::ofstream(payload / "engine-payload-arm64.tar.gz", std::ios::trunc) << "not gzip at all";
        } else {
            payload = payloadOf(c.files);
        }
        const auto error = sync(payload, EngineSync::Plan::firstInstall);
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        // starts_with with an empty prefix is always true, so success is checked exactly here.
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(lines.back(), "PELLORA_PROGRESS_V1:initializing");
        }
        if (c.name == "installer printing megabytes") {
            // The error holds at most 65536 bytes of output after its prefix and ends with the
            // last thing the installer printed.
            EXPECT_LE(error.size(), c.error.size() + 65536);
            EXPECT_TRUE(error.ends_with("last words\n"));
        }
        EXPECT_TRUE(stagingEmpty());
    }
}

TEST_F(EngineSyncIntegrationTest, ASyncSweepsWhatAKilledSyncLeftButNotWhatALiveOneHolds) {
    // Another application's sync, running: it holds its staging directory's lock.
    const fs::path live = staging / "pellora-engine-sync-live";
    fs::create_directories(live);
    LaunchSpec holder;
    holder.executable = "/usr/bin/flock";
    // -o: the lock stays with flock itself, not the command it runs.
    holder.arguments = {"-o", live.string(), "/bin/sleep", "60"};
    // flock holds the lock on the live directory for 60 seconds, standing in for a sync that is
    // still running.
    auto liveSync = launcher->launch(holder);
    const fs::path killed = staging / "pellora-engine-sync-killed";
    // Laid out like a sync's unpacked files; its holder is killed below, leaving the directory
    // unlocked.
    fs::create_directories(killed / "extracted" / "release");
    holder.arguments = {"-o", killed.string(), "/bin/sleep", "60"};
    auto killedSync = launcher->launch(holder);
    // Both locks are taken before the second sync is killed.
    PosixDirectoryLocks locks;
    // Polls up to 500 times, 10 ms apart (5 seconds), until neither directory can be locked from
    // here, that is until both holders have their locks.
    for (int wait = 0; wait < 500 && (locks.tryLock(live) || locks.tryLock(killed)); ++wait) ::usleep(10000);
    ASSERT_FALSE(locks.tryLock(live));
    // A flock lock is released by the kernel when its holder dies, so the killed directory can be
    // locked again.
    killedSync->sendSignal(SIGKILL);
    killedSync->waitUntilExit();

    EXPECT_EQ(sync(payloadOf({{"release/install.sh", "#!/bin/sh\nexit 0\n"}}), EngineSync::Plan::firstInstall), "");
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live));
    // Only the live directory remains, so the sync removed the dead one and its own staging
    // directory.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(staging), fs::directory_iterator()),
              std::vector<fs::path>{live});
    liveSync->sendSignal(SIGKILL);
    liveSync->waitUntilExit();
}

}  // namespace
