// The updater's steps over a scripted server: which feed and redirects it follows, and a
// download that ends either as a bundle swapped in or with nothing left behind.
#include <gtest/gtest.h>

#include <fstream>

#include "base/VirtualEventLoop.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeWorkQueue.h"
#include "integration/platform/TempHome.h"
#include "integration/update/UpdateArchiveFixture.h"
#include "support/DriveTask.h"
#include "update/SignedFeedUpdater.h"

namespace pellora {
namespace {

using testing::TestSigner;

// These hosts are never contacted: FakeHttpClient answers by exact URL.
constexpr const char* kFeedUrl = "https://updates.example.com/feed.xml";
constexpr const char* kArchiveUrl = "https://updates.example.com/Pellora-2.0.0.tar.xz";

// A 302 whose location header names the next URL.
HttpResult redirect(const std::string& location) {
    auto result = FakeHttpClient::status(302);
    result.response->headers["location"] = location;
    return result;
}

class SignedFeedUpdaterTest : public ::testing::Test {
protected:
    SignedFeedUpdaterTest() {
        // The executable's content "1.0.0" marks an untouched bundle. After an install it holds
        // the new archive's script.
        std::filesystem::create_directories(bundle() / "Contents/MacOS");
        std::ofstream(bundle() / "Contents/MacOS/Pellora") << "1.0.0";
        // The archive is built for version 2.0.0 and read back, so each test can sign exactly the
        // bytes that will be served.
        testing::writeTarXz(served(), testing::bundleEntries("2.0.0"));
        archiveBytes_ = TestSigner::readFile(served());
        UpdateSettings settings{kFeedUrl, *Ed25519Verifier::fromBase64(signer_.publicKeyBase64())};
        updater_ = std::make_unique<SignedFeedUpdater>(SignedFeedUpdater::Ports{http_, work_}, std::move(settings),
                                                       UpdateInstaller(bundle()), "1.0.0", "6.1");
    }

    std::filesystem::path bundle() const { return dir_.path() / "Pellora.app"; }
    std::filesystem::path served() const { return dir_.path() / "served.tar.xz"; }
    std::string installedVersion() const { return TestSigner::readFile(bundle() / "Contents/MacOS/Pellora"); }

    // Serves the feed at kFeedUrl and `archive` at kArchiveUrl.
    void serve(const std::string& feed, const std::string& archive) {
        // The strings are captured by value because the lambda outlives this call. Any other URL
        // answers 404.
        http_->respond = [feed, archive](const HttpRequest& request) {
            if (request.url == kFeedUrl) return FakeHttpClient::status(200, feed);
            if (request.url == kArchiveUrl) return FakeHttpClient::status(200, archive);
            return FakeHttpClient::status(404);
        };
    }

    VirtualEventLoop loop_;
    MainLoopScope scope_{loop_};
    testing::TempDir dir_;
    TestSigner signer_;
    std::string archiveBytes_;
    std::shared_ptr<FakeHttpClient> http_ = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeWorkQueue> work_ = std::make_shared<FakeWorkQueue>();
    std::unique_ptr<SignedFeedUpdater> updater_;
};

TEST_F(SignedFeedUpdaterTest, SignedReleaseIsFoundDownloadedAndSwappedIn) {
    serve(testing::oneReleaseFeed(kArchiveUrl, archiveBytes_.size(), signer_.sign(archiveBytes_)), archiveBytes_);

    // The value nests two levels: the outer one says the check worked, the inner one says a
    // release was found.
    auto found = testing::drive(loop_, updater_->check());
    ASSERT_TRUE(found.value && *found.value) << found.error;
    EXPECT_EQ((*found.value)->displayVersion, "2.0");
    auto staged = testing::drive(loop_, updater_->download(**found.value));
    ASSERT_TRUE(staged.value) << staged.error;
    EXPECT_EQ(installedVersion(), "1.0.0");  // nothing touched before the swap
    auto installed = testing::drive(loop_, updater_->install(*staged.value, **found.value));
    ASSERT_TRUE(installed.value) << installed.error;

    EXPECT_EQ(installed.value->executable, bundle() / "Contents/MacOS/Pellora");
    // The content written by bundleEntries("2.0.0"), which replaces the placeholder.
    EXPECT_EQ(installedVersion(), "#!/bin/sh\necho 2.0.0\n");
    // Finishing the previous update reports the version just installed.
    EXPECT_EQ(updater_->installer().finishPreviousUpdate(), "2.0.0");
}

TEST_F(SignedFeedUpdaterTest, RefusedDownloadsLeaveNoStagingAndTheBundleUntouched) {
    struct Case {
        const char* name;
        std::string archive;
        const char* error;
    };
    const Case cases[] = {
        {"wrong signature", archiveBytes_, "its signature does not match"},
        {"longer than announced", archiveBytes_ + "x", "the answer is longer than announced"},
        {"truncated", archiveBytes_.substr(0, archiveBytes_.size() - 1), "bytes where the feed says"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An intact archive is signed by a fresh TestSigner with a different key, so only its
        // signature is wrong. The altered archives carry the right signature, so their failure
        // comes from their length. The feed always announces the original size.
        const std::string signature = c.archive == archiveBytes_ ? TestSigner().sign(archiveBytes_) : signer_.sign(archiveBytes_);
        serve(testing::oneReleaseFeed(kArchiveUrl, archiveBytes_.size(), signature), c.archive);
        auto found = testing::drive(loop_, updater_->check());
        ASSERT_TRUE(found.value && *found.value);
        auto staged = testing::drive(loop_, updater_->download(**found.value));
        EXPECT_FALSE(staged.value);
        EXPECT_NE(staged.error.find(c.error), std::string::npos) << staged.error;
        EXPECT_FALSE(std::filesystem::exists(updater_->installer().stagingDirectory()));
        EXPECT_EQ(installedVersion(), "1.0.0");
    }
}

TEST_F(SignedFeedUpdaterTest, DiskFillingUpWhileSavingTheDownloadFailsCleanly) {
    serve(testing::oneReleaseFeed(kArchiveUrl, archiveBytes_.size(), signer_.sign(archiveBytes_)), archiveBytes_);
    auto found = testing::drive(loop_, updater_->check());
    ASSERT_TRUE(found.value && *found.value);
    testing::Outcome<std::filesystem::path> staged;
    {
        // Writes are capped at half the archive's size during the download only; the limit ends
        // with this block.
        testing::FileSizeLimit fullDisk(archiveBytes_.size() / 2);
        staged = testing::drive(loop_, updater_->download(**found.value));
    }
    EXPECT_FALSE(staged.value);
    // rfind with position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(staged.error.rfind("The update could not be saved: ", 0), 0u) << staged.error;
    EXPECT_FALSE(std::filesystem::exists(updater_->installer().stagingDirectory()));
    EXPECT_EQ(installedVersion(), "1.0.0");
}

TEST_F(SignedFeedUpdaterTest, RedirectsAreFollowedOnlyToUrlsTheUpdaterMayFetch) {
    const std::string feed = testing::oneReleaseFeed(kArchiveUrl, archiveBytes_.size(), signer_.sign(archiveBytes_));
    struct Case {
        const char* name;
        std::string location;
        bool found;
        std::size_t requests;
    };
    const Case cases[] = {
        {"https mirror", "https://mirror.example.com/feed.xml", true, 2},
        {"file URL", "file:///etc/passwd", false, 1},
        {"plain http elsewhere", "http://mirror.example.com/feed.xml", false, 1},
        {"a loop", kFeedUrl, false, SignedFeedUpdater::kMaxRedirects + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http_->requests.clear();
        // Capturing `c` by reference is enough because drive finishes before the loop moves to the
        // next case.
        http_->respond = [&](const HttpRequest& request) {
            if (request.url == kFeedUrl) return redirect(c.location);
            if (request.url == c.location) return FakeHttpClient::status(200, feed);
            return FakeHttpClient::status(404);
        };
        auto outcome = testing::drive(loop_, updater_->check());
        EXPECT_EQ(outcome.value.has_value(), c.found) << outcome.error;
        EXPECT_EQ(http_->requests.size(), c.requests);
    }
}

}  // namespace
}  // namespace pellora
