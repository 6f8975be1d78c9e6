// The updater's whole run over a scripted server and the real archive checks: a check the
// person asked for, an update installed and relaunched into, refusals that leave the
// bundle as it was, and the automatic schedule with its remembered last check and skipped
// version.
#include <gtest/gtest.h>

#include <fstream>

#include "base/VirtualEventLoop.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeUpdaterUserDriver.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWorkQueue.h"
#include "integration/platform/TempHome.h"
#include "integration/update/UpdateArchiveFixture.h"
#include "platform/UpdaterError.h"
#include "update/StandardUpdater.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::TestSigner;

constexpr const char* kFeedUrl = "https://updates.example.com/feed.xml";
constexpr const char* kArchiveUrl = "https://updates.example.com/Pellora-2.0.0.tar.xz";

// relaunches decides whether the updater may relaunch. relaunched records the executable it chose,
// and aborts counts failed updates.
class RecordingDelegate final : public UpdaterDelegate {
public:
    bool updaterShouldRelaunchApplication() override { return relaunches; }
    void updaterWillRelaunchApplication(const std::filesystem::path& executable) override { relaunched = executable; }
    void updaterDidAbort(std::exception_ptr) override { ++aborts; }

    bool relaunches = true;
    std::optional<std::filesystem::path> relaunched;
    int aborts = 0;
};

class StandardUpdaterTest : public ::testing::Test {
protected:
    StandardUpdaterTest() {
        std::filesystem::create_directories(bundle() / "Contents/MacOS");
        std::ofstream(bundle() / "Contents/MacOS/Pellora") << "1.0.0";
        testing::writeTarXz(dir_.path() / "served.tar.xz", testing::bundleEntries("2.0.0"));
        archive_ = TestSigner::readFile(dir_.path() / "served.tar.xz");
        // The archive is served correctly signed unless a test serves it again.
        serve(signer_.sign(archive_));
    }
    // An update still waiting for an answer ends with its updater; its frames are freed once
    // the loop runs the cancellation.
    ~StandardUpdaterTest() override { loop_.runUntilIdle(); }

    std::filesystem::path bundle() const { return dir_.path() / "Pellora.app"; }
    std::string installedVersion() const { return TestSigner::readFile(bundle() / "Contents/MacOS/Pellora"); }

    void serve(const std::string& signature) {
        const std::string feed = testing::oneReleaseFeed(kArchiveUrl, archive_.size(), signature);
        // The archive is copied into the lambda so the answer does not depend on the fixture's
        // member.
        http_->respond = [feed, archive = archive_](const HttpRequest& request) {
            if (request.url == kFeedUrl) return FakeHttpClient::status(200, feed);
            if (request.url == kArchiveUrl) return FakeHttpClient::status(200, archive);
            return FakeHttpClient::status(404);
        };
    }

    std::unique_ptr<StandardUpdater> makeUpdater(bool configured = true) {
        // With configured false, steps stays null, which gives an updater without feed or key.
        std::unique_ptr<SignedFeedUpdater> steps;
        if (configured) {
            UpdateSettings settings{kFeedUrl, *Ed25519Verifier::fromBase64(signer_.publicKeyBase64())};
            steps = std::make_unique<SignedFeedUpdater>(SignedFeedUpdater::Ports{http_, work_}, std::move(settings),
                                                        UpdateInstaller(bundle()), "1.0.0", "6.1");
        }
        // From the tests below: the first automatic check comes 60 s after start and later ones
        // come 24 h apart.
        return std::make_unique<StandardUpdater>(std::move(steps), windows_, delegate_, defaults_,
                                                 StandardUpdater::Schedule{60s, 24h});
    }

    // Answers the window's pending reply and lets the update go on.
    void answer(UpdaterUserDriver::Choice choice) {
        ASSERT_TRUE(windows_.reply);
        // std::exchange clears reply before calling it, so a reply set during the call is kept. A
        // missing reply shows up in the next answer's ASSERT.
        std::exchange(windows_.reply, nullptr)(choice);
        loop_.runUntilIdle();
    }

    // Only feed requests count; archive downloads are left out.
    std::size_t feedRequests() const {
        return static_cast<std::size_t>(std::count_if(http_->requests.begin(), http_->requests.end(),
                                                      [](const HttpRequest& r) { return r.url == kFeedUrl; }));
    }

    // loop_ is declared first, so it is destroyed last and the destructor can still run it.
    VirtualEventLoop loop_;
    MainLoopScope scope_{loop_};
    testing::TempDir dir_;
    TestSigner signer_;
    std::string archive_;
    std::shared_ptr<FakeHttpClient> http_ = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeWorkQueue> work_ = std::make_shared<FakeWorkQueue>();
    FakeUserDefaults defaults_;
    FakeUpdaterUserDriver windows_;
    RecordingDelegate delegate_;
};

TEST_F(StandardUpdaterTest, ACheckThePersonAskedForInstallsTheUpdateAndRelaunchesIntoIt) {
    auto updater = makeUpdater();
    updater->checkForUpdates();
    loop_.runUntilIdle();
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"checking", "found 2.0"}));
    // The first install answers the "found" window and starts the download. The second gives
    // consent at "ready".
    answer(UpdaterUserDriver::Choice::install);
    EXPECT_EQ(installedVersion(), "1.0.0");  // nothing is swapped before the consent
    answer(UpdaterUserDriver::Choice::install);

    // "expect" reports the announced archive size before the archive is received.
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"checking", "found 2.0", "download",
                                                        "expect " + std::to_string(archive_.size()), "extracting",
                                                        "ready", "installing"}));
    EXPECT_EQ(windows_.received, archive_.size());
    EXPECT_EQ(installedVersion(), "#!/bin/sh\necho 2.0.0\n");
    EXPECT_EQ(delegate_.relaunched, bundle() / "Contents/MacOS/Pellora");
    EXPECT_EQ(delegate_.aborts, 0);
}

TEST_F(StandardUpdaterTest, EndingsThatInstallNothingLeaveTheBundleAndNoStaging) {
    struct Case {
        const char* name;
        bool badSignature;
        std::vector<UpdaterUserDriver::Choice> answers;
        std::string lastCall;
        int aborts;
    };
    using C = UpdaterUserDriver::Choice;
    // Dismissing at "found" ends without an error. Dismissing at "ready" ends after the download.
    // A bad signature fails after the first install and counts one abort.
    const Case cases[] = {
        {"remind me later", false, {C::dismiss}, "found 2.0", 0},
        {"declined at installation", false, {C::install, C::dismiss}, "dismiss", 0},
        {"wrong signature", true, {C::install}, "error The update archive was refused: its signature does not match.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one directory, so each case must leave the bundle and staging as they
        // were for the next one.
        windows_ = FakeUpdaterUserDriver{};
        delegate_ = RecordingDelegate{};
        serve(c.badSignature ? TestSigner().sign(archive_) : signer_.sign(archive_));
        auto updater = makeUpdater();
        updater->checkForUpdates();
        loop_.runUntilIdle();
        for (auto choice : c.answers) answer(choice);
        EXPECT_EQ(windows_.calls.back(), c.lastCall);
        EXPECT_EQ(delegate_.aborts, c.aborts);
        EXPECT_FALSE(delegate_.relaunched);
        EXPECT_EQ(installedVersion(), "1.0.0");
        EXPECT_FALSE(std::filesystem::exists(UpdateInstaller(bundle()).stagingDirectory()));
    }
}

TEST_F(StandardUpdaterTest, CancellingTheDownloadWindowEndsTheUpdate) {
    auto updater = makeUpdater();
    updater->checkForUpdates();
    loop_.runUntilIdle();
    // The queued archive checks do not run until release(), which leaves the download window open
    // to be cancelled.
    work_->hold = true;  // the archive checks wait, so the person can cancel meanwhile
    answer(UpdaterUserDriver::Choice::install);
    ASSERT_TRUE(windows_.cancel);
    windows_.cancel();
    // The checks run only after the cancel, so they must find the update already ended.
    work_->release();
    loop_.runUntilIdle();
    EXPECT_EQ(windows_.calls.back(), "dismiss");
    EXPECT_FALSE(updater->isUpdating());
    EXPECT_EQ(installedVersion(), "1.0.0");
    EXPECT_FALSE(std::filesystem::exists(UpdateInstaller(bundle()).stagingDirectory()));
}

TEST_F(StandardUpdaterTest, NothingNewSaysSoOnlyWhenThePersonAsked) {
    http_->respond = [](const HttpRequest&) {
        // A feed with an empty channel offers no release.
        return FakeHttpClient::status(200, "<rss version=\"2.0\"><channel></channel></rss>");
    };
    auto updater = makeUpdater();
    updater->start();
    // The automatic check after 60 s finds nothing and shows no window.
    loop_.advance(61s);  // the automatic check after launch
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_TRUE(windows_.calls.empty());
    updater->checkForUpdates();
    loop_.runUntilIdle();
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"checking", "not found"}));
}

TEST_F(StandardUpdaterTest, AutomaticChecksFollowTheLastCheckAndPassOverASkippedVersion) {
    // Checked two hours ago (by an earlier run): the next check is due in 22 hours.
    defaults_.setString(StandardUpdater::kLastCheckKey,
                        std::to_string(static_cast<long long>(loop_.wallClock()) - 2 * 3600));
    auto updater = makeUpdater();
    updater->start();
    // One minute short of due: no request. Two minutes later, exactly one request.
    loop_.advance(22h - 1min);
    EXPECT_EQ(feedRequests(), 0u);
    loop_.advance(2min);
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(windows_.calls, std::vector<std::string>{"found 2.0"});  // no "checking" window
    answer(UpdaterUserDriver::Choice::skip);
    // The full version "2.0.0" is remembered, although the window showed "2.0".
    EXPECT_EQ(defaults_.stringForKey(StandardUpdater::kSkippedVersionKey), "2.0.0");

    loop_.advance(24h + 1min);  // a day later the same version is not offered again
    EXPECT_EQ(feedRequests(), 2u);
    EXPECT_EQ(windows_.calls, std::vector<std::string>{"found 2.0"});
    updater->checkForUpdates();  // but the person asking sees it
    loop_.runUntilIdle();
    EXPECT_EQ(windows_.calls.back(), "found 2.0");
}

TEST_F(StandardUpdaterTest, ABundleWithoutFeedOrKeyRefusesToStartAndSaysWhyWhenAsked) {
    auto updater = makeUpdater(false);
    // Starting throws. Asking afterwards shows why, without making any request.
    EXPECT_THROW(updater->start(), UpdaterError);
    updater->checkForUpdates();
    ASSERT_EQ(windows_.calls.size(), 1u);
    EXPECT_EQ(windows_.calls[0].rfind("error This copy of Pellora cannot update itself", 0), 0u);
    EXPECT_TRUE(http_->requests.empty());
}

}  // namespace
}  // namespace pellora
