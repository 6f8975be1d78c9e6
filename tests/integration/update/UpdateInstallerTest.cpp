// The bundle swap: atomic where the file system can exchange, three renames where it
// cannot, the previous bundle kept until the next launch, and no updates for a bundle
// this user cannot replace.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "base/Log.h"
#include "integration/platform/TempHome.h"
#include "platform/UpdaterError.h"
#include "update/UpdateInstaller.h"

namespace pellora {
namespace {

// A minimal bundle holding only the executable, whose content is the version, so versionAt tells
// which bundle sits at a path.
void makeBundle(const std::filesystem::path& bundle, const std::string& version) {
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/MacOS/Pellora") << version;
}

// Returns an empty string when the executable is missing.
std::string versionAt(const std::filesystem::path& bundle) {
    std::ifstream in(bundle / "Contents/MacOS/Pellora");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Has the ExchangeCall signature and fails with EINVAL. The installer then swaps with renames, as
// the first test checks through Method::renames.
int unsupportedExchange(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

// Fails with EACCES, which the installer does not treat as a reason to fall back: install throws
// and neither bundle moves.
int deniedExchange(const char*, const char*) {
    errno = EACCES;
    return -1;
}

class UpdateInstallerTest : public ::testing::Test {
protected:
    std::filesystem::path bundle() const { return dir_.path() / "Pellora.app"; }

    // An installer with the 1.0.0 bundle installed and 2.0.0 unpacked in its staging.
    UpdateInstaller staged(DirectoryExchange::ExchangeCall call = DirectoryExchange::systemExchange) const {
        // The installed bundle must exist before the installer is built, and createStaging must
        // run before unpackDirectory() is filled.
        makeBundle(bundle(), "1.0.0");
        UpdateInstaller installer(bundle(), call);
        installer.createStaging();
        makeBundle(installer.unpackDirectory() / "Pellora.app", "2.0.0");
        return installer;
    }

    testing::TempDir dir_;
};

TEST_F(UpdateInstallerTest, SwapKeepsThePreviousBundleUntilTheNewOneHasStarted) {
    // The same install and launch sequence runs once through the system exchange and once through
    // a call that reports no exchange support.
    for (auto call : {DirectoryExchange::systemExchange, unsupportedExchange}) {
        const bool atomic = call == DirectoryExchange::systemExchange;
        SCOPED_TRACE(atomic ? "renameat2" : "renames");
        auto installer = staged(call);

        const auto installed = installer.install(installer.unpackDirectory() / "Pellora.app", "Pellora", "2.0.0");

        EXPECT_EQ(installed.method, atomic ? DirectoryExchange::Method::atomic : DirectoryExchange::Method::renames);
        EXPECT_EQ(installed.executable, bundle() / "Contents/MacOS/Pellora");
        EXPECT_EQ(versionAt(bundle()), "2.0.0");
        // After the swap, the old bundle sits where the new one was unpacked, inside staging,
        // until the next launch.
        EXPECT_EQ(versionAt(installer.unpackDirectory() / "Pellora.app"), "1.0.0");

        LogCapture log;
        // Called as the next launch would call it: returns the installed version and removes
        // staging, together with the old bundle.
        EXPECT_EQ(installer.finishPreviousUpdate(), "2.0.0");
        EXPECT_TRUE(log.contains("[update] Version 2.0.0 started; removed the previous version"));
        EXPECT_FALSE(std::filesystem::exists(installer.stagingDirectory()));
        EXPECT_EQ(versionAt(bundle()), "2.0.0");
        // Removed so the next iteration's staged() creates the 1.0.0 bundle afresh.
        std::filesystem::remove_all(bundle());
    }
}

TEST_F(UpdateInstallerTest, AtomicExchangeNeverLeavesTheBundlePathEmpty) {
    makeBundle(bundle(), "1.0.0");
    makeBundle(dir_.path() / "other", "2.0.0");
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::atomic<int> looks{0};
    // Checks the executable's path as often as it can while the main thread swaps; any failed
    // access counts as a moment with no bundle.
    std::thread watcher([&] {
        while (!done) {
            if (::access((bundle() / "Contents/MacOS/Pellora").c_str(), F_OK) != 0) ++missing;
            ++looks;
        }
    });
    // Swaps the two folders 2000 times through DirectoryExchange directly, with no installer
    // involved.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(DirectoryExchange::exchange(bundle(), dir_.path() / "other"), DirectoryExchange::Method::atomic);
    }
    while (looks < 1000) std::this_thread::yield();
    done = true;
    watcher.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(versionAt(bundle()), "1.0.0");  // an even number of swaps
}

TEST_F(UpdateInstallerTest, FailedSwapLeavesBothBundlesAsTheyWere) {
    auto installer = staged(deniedExchange);
    EXPECT_THROW(installer.install(installer.unpackDirectory() / "Pellora.app", "Pellora", "2.0.0"), UpdaterError);
    EXPECT_EQ(versionAt(bundle()), "1.0.0");
    EXPECT_EQ(versionAt(installer.unpackDirectory() / "Pellora.app"), "2.0.0");
}

TEST_F(UpdateInstallerTest, PreviousBundleCanBeSwappedBack) {
    auto installer = staged();
    installer.install(installer.unpackDirectory() / "Pellora.app", "Pellora", "2.0.0");
    installer.restorePrevious();
    EXPECT_EQ(versionAt(bundle()), "1.0.0");
    // restorePrevious also removes staging, as the next line checks.
    EXPECT_EQ(installer.finishPreviousUpdate(), std::nullopt);  // no marker: nothing was installed
    EXPECT_FALSE(std::filesystem::exists(installer.stagingDirectory()));
}

TEST_F(UpdateInstallerTest, InterruptedUpdateIsClearedAtLaunch) {
    auto installer = staged();
    // A partial download left in staging, as an interrupted update would leave it.
    std::ofstream(installer.downloadPath()) << "partial";
    LogCapture log;
    EXPECT_EQ(installer.finishPreviousUpdate(), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[update] Removed what an interrupted update left"});
    EXPECT_FALSE(std::filesystem::exists(installer.stagingDirectory()));
    EXPECT_EQ(versionAt(bundle()), "1.0.0");
}

TEST_F(UpdateInstallerTest, BundleThisUserCannotReplaceIsReportedOnce) {
    const auto mountPoint = dir_.path() / "readonly";
    std::filesystem::create_directories(mountPoint);
    bool mounted = false;
    // A process running as root can write past permission bits, so root gets a tmpfs that is
    // filled and then remounted read-only.
    if (::geteuid() == 0) {
        // Root writes anywhere a permission bit forbids; a read-only mount stops it too.
        mounted = ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted) GTEST_SKIP() << "root without a read-only file system to try";
        makeBundle(mountPoint / "Pellora.app", "1.0.0");
        ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    } else {
        makeBundle(mountPoint / "Pellora.app", "1.0.0");
        // Without write permission on the parent folder, a non-root user cannot rename or replace
        // the bundle inside it.
        std::filesystem::permissions(mountPoint, std::filesystem::perms(0555));
    }

    UpdateInstaller installer(mountPoint / "Pellora.app");
    LogCapture log;
    EXPECT_FALSE(installer.canInstall());
    // Asked twice so the check can show that the reason is logged only once.
    EXPECT_FALSE(installer.canInstall());
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test. The text after the parenthesis varies with the
    // cause.
    EXPECT_EQ(log.lines()[0].rfind("[update] Updates are off: this user cannot replace the bundle (", 0), 0u);

    // Unmounts and restores the folder's permissions, so the temporary folder can be removed and
    // reused.
    if (mounted) ::umount(mountPoint.c_str());
    std::filesystem::permissions(mountPoint, std::filesystem::perms(0755));
    // Built before the bundle exists; canInstall is asked only after makeBundle has created it.
    UpdateInstaller writable(bundle());
    makeBundle(bundle(), "1.0.0");
    EXPECT_TRUE(writable.canInstall());
}

}  // namespace
}  // namespace pellora
