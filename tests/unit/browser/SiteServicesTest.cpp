// A tab's downloads, its pages' camera and microphone requests and clearing a site's data,
// over the fake engine.
#include <gtest/gtest.h>

#include "BrowserFixture.h"
#include "base/Strings.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// Counts cancel calls, so a test can see whether a cancel reached the engine.
class RecordingDownload final : public BrowserDownloadCallback {
public:
    void cancel() override { ++cancels; }
    int cancels = 0;
};

// Records every bitmask the controller answers with, in order; a single entry shows the request
// was answered exactly once.
class RecordingMediaAccess final : public MediaAccessCallback {
public:
    void answer(std::uint32_t allowedBits) override { answers.push_back(allowedBits); }
    std::vector<std::uint32_t> answers;
};

// Opens one tab and keeps the handlers of its first browser, so tests can act as the engine; the
// events of opening are cleared, so each test sees only its own.
class SiteServicesTest : public BrowserTest {
protected:
    void SetUp() override {
        tabId = openTab("https://app.example.com:8443/home");
        handlers = engine.creations[0]->handlers;
        events.clear();
    }

    // Always download 7 of 100 bytes, with the percent equal to the received count: the default of
    // 50 reports 50 percent.
    void reportDownload(BrowserDownloadState state, const std::string& path = "", std::int64_t received = 50) {
        handlers->onDownloadUpdated(BrowserDownloadItem{7, "report.pdf", path, received, 100,
                                                        static_cast<int>(received), state},
                                    download);
    }

    // The request id of the permission event, or empty when none was sent.
    std::string askForMedia(std::uint32_t bits, const std::shared_ptr<RecordingMediaAccess>& access) {
        events.clear();
        // The handler claims the request in every case this helper is used, including a hidden tab
        // where it answers at once.
        EXPECT_TRUE(handlers->onRequestMediaAccessPermission("https://app.example.com:8443/call", bits, access));
        const auto asked = eventsOfType("browser.permissionRequested");
        return asked.empty() ? "" : asked.back()["data"].value("requestId", "");
    }

    Json respond(const std::string& requestId, const std::string& decision) {
        return send("browser.respondToPermission", tabId, Json{{"requestId", requestId}, {"decision", decision}});
    }

    // The fake context created last, which backs the tab opened in SetUp.
    FakeBrowserRequestContext& profile() { return *engine.contexts.back(); }

    std::string tabId;
    std::shared_ptr<BrowserHandlers> handlers;
    // One callback object shared by every report, so cancels add up across a test.
    std::shared_ptr<RecordingDownload> download = std::make_shared<RecordingDownload>();
};

TEST_F(SiteServicesTest, ADownloadIsReportedAndCancellableOnlyWhileItRuns) {
    reportDownload(BrowserDownloadState::inProgress);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "browser.downloadUpdated");
    EXPECT_EQ(events[0]["tabId"], tabId);
    // The id goes out as the string "7", and the percent matches the received bytes of 50 out of
    // 100.
    EXPECT_EQ(events[0]["data"], (Json{{"downloadId", "7"},
                                       {"fileName", "report.pdf"},
                                       {"receivedBytes", 50},
                                       {"totalBytes", 100},
                                       {"percent", 50},
                                       {"state", "in_progress"},
                                       {"canReveal", false}}));
    // While running, the download cannot be revealed but can be cancelled.
    EXPECT_EQ(errorOf(send("browser.revealDownload", tabId, {{"downloadId", "7"}})), "download_unavailable");
    EXPECT_EQ(errorOf(send("browser.cancelDownload", tabId, {{"downloadId", "7"}})), "ok");
    EXPECT_EQ(download->cancels, 1);

    reportDownload(BrowserDownloadState::complete, "/home/me/Downloads/report.pdf", 100);
    EXPECT_EQ(events.back()["data"]["state"], "complete");
    EXPECT_EQ(events.back()["data"]["canReveal"], true);
    // Once complete, a cancel is refused and does not reach the engine, whose count stays at 1.
    EXPECT_EQ(errorOf(send("browser.cancelDownload", tabId, {{"downloadId", "7"}})), "unknown_download");
    EXPECT_EQ(download->cancels, 1);
    EXPECT_EQ(errorOf(send("browser.revealDownload", tabId, {{"downloadId", "7"}})), "ok");
    // The reveal hands the reported file path to the workspace.
    EXPECT_EQ(workspace.revealed, (std::vector<std::string>{"/home/me/Downloads/report.pdf"}));
}

// Only the last row, complete with a non-empty path, may be revealed; a complete download without
// a path may not.
TEST_F(SiteServicesTest, OnlyACompleteDownloadWithAFileCanBeRevealed) {
    const struct {
        BrowserDownloadState state;
        const char* path;
        const char* expectedState;
        bool canReveal;
    } cases[] = {
        {BrowserDownloadState::inProgress, "/tmp/a.bin", "in_progress", false},
        {BrowserDownloadState::cancelled, "/tmp/a.bin", "cancelled", false},
        {BrowserDownloadState::failed, "", "failed", false},
        {BrowserDownloadState::complete, "", "complete", false},
        {BrowserDownloadState::complete, "/tmp/a.bin", "complete", true},
    };
    for (const auto& c : cases) {
        reportDownload(c.state, c.path);
        EXPECT_EQ(events.back()["data"]["state"], c.expectedState);
        EXPECT_EQ(events.back()["data"]["canReveal"], c.canReveal) << c.expectedState << " " << c.path;
    }
}

TEST_F(SiteServicesTest, BadDownloadIdsAreUnknown) {
    reportDownload(BrowserDownloadState::complete, "/tmp/a.bin", 100);
    // Another number, a negative, 64 digits (far beyond a 64-bit integer), a number instead of a
    // string and null are all unknown, and nothing is revealed.
    for (const Json& id : {Json("8"), Json("-7"), Json(std::string(64, '7')), Json(7), Json(nullptr)}) {
        EXPECT_EQ(errorOf(send("browser.cancelDownload", tabId, {{"downloadId", id}})), "unknown_download") << id;
        EXPECT_EQ(errorOf(send("browser.revealDownload", tabId, {{"downloadId", id}})), "download_unavailable") << id;
    }
    EXPECT_TRUE(workspace.revealed.empty());
}

TEST_F(SiteServicesTest, APermissionRequestIsAnsweredOnceWithTheBitsAskedForOrNone) {
    auto allowed = std::make_shared<RecordingMediaAccess>();
    const std::string requestId = askForMedia(kMediaAudioCapture | kMediaVideoCapture, allowed);
    // The id has 36 characters, the same length as the all-zero id used below.
    ASSERT_EQ(requestId.size(), 36u);
    EXPECT_EQ(requestId, asciiLowercase(requestId));
    // The origin keeps scheme, host and port but drops the path of the requesting page.
    EXPECT_EQ(events.back()["data"], (Json{{"requestId", requestId},
                                           {"origin", "https://app.example.com:8443"},
                                           {"camera", true},
                                           {"microphone", true}}));
    EXPECT_EQ(errorOf(respond(requestId, "allow_once")), "ok");
    // An answered request is forgotten, so a second answer is refused and the callback still holds
    // one answer: the mask asked for, 3.
    EXPECT_EQ(errorOf(respond(requestId, "allow_once")), "unknown_permission_request");
    EXPECT_EQ(allowed->answers, (std::vector<std::uint32_t>{3}));

    // Only the exact "allow_once" grants; "block", "allow", different case and empty all deny with
    // 0, yet the response is still "ok".
    for (const char* decision : {"block", "allow", "ALLOW_ONCE", ""}) {
        auto denied = std::make_shared<RecordingMediaAccess>();
        const std::string deniedId = askForMedia(kMediaVideoCapture, denied);
        EXPECT_EQ(events.back()["data"]["microphone"], false);
        EXPECT_EQ(errorOf(respond(deniedId, decision)), "ok");
        EXPECT_EQ(denied->answers, (std::vector<std::uint32_t>{0})) << decision;
    }
    // An id that was never handed out is refused.
    EXPECT_EQ(errorOf(respond("00000000-0000-4000-8000-000000000000", "allow_once")), "unknown_permission_request");
}

TEST_F(SiteServicesTest, NobodyIsAskedWhileTheTabOrEverySurfaceIsHidden) {
    const std::function<void()> hide[] = {
        [&] { send("browser.setVisible", tabId, {{"visible", false}}, "surface_1"); },
        [&] { controller->setAllSurfacesVisible(false); },
    };
    for (const auto& hideIt : hide) {
        hideIt();
        auto access = std::make_shared<RecordingMediaAccess>();
        // No event and an empty id: the request is denied at once with 0 instead of waiting for an
        // answer.
        EXPECT_EQ(askForMedia(kMediaVideoCapture, access), "");
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(access->answers, (std::vector<std::uint32_t>{0}));
        // Both ways of hiding are undone, so the next variant starts from a visible tab.
        controller->setAllSurfacesVisible(true);
        send("browser.setVisible", tabId, {{"visible", true}}, "surface_1");
    }
}

TEST_F(SiteServicesTest, WaitingRequestsAreDeniedWhenTheControllerLetsGo) {
    auto access = std::make_shared<RecordingMediaAccess>();
    ASSERT_FALSE(askForMedia(kMediaAudioCapture, access).empty());
    // Shutdown answers a request still waiting with a denial.
    controller->shutdown();
    EXPECT_EQ(access->answers, (std::vector<std::uint32_t>{0}));

    auto late = std::make_shared<RecordingMediaAccess>();
    events.clear();
    // After shutdown new requests are denied at once, and download updates send no event.
    handlers->onRequestMediaAccessPermission("https://app.example.com:8443/", kMediaAudioCapture, late);
    reportDownload(BrowserDownloadState::inProgress);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(late->answers, (std::vector<std::uint32_t>{0}));
}

TEST_F(SiteServicesTest, ClearingDataClearsStorageAndCookiesOfTheOriginThenReloads) {
    FakeBrowserHost& browser = browserOf(tabId);
    browser.url = "https://app.example.com:8443/home";
    std::optional<Json> answer;
    controller->handleRequest(Json{{"command", "browser.clearData"}, {"tabId", tabId}},
                              [&](const Json& response) { answer = response; });
    ASSERT_EQ(browser.devToolsCalls.size(), 1u);
    EXPECT_EQ(browser.devToolsCalls[0].method, "Storage.clearDataForOrigin");
    // The origin is taken from the browser's URL: scheme, host and port without the path.
    EXPECT_EQ(browser.devToolsCalls[0].params,
              (Json{{"origin", "https://app.example.com:8443"}, {"storageTypes", "all"}}));
    ASSERT_EQ(profile().cookieDeletions.size(), 1u);
    EXPECT_EQ(profile().cookieDeletions[0].url, "https://app.example.com:8443/home");

    browser.answerDevTools(browser.devToolsCalls[0].messageId, true, "{}");
    // Storage answered, but the reply waits until the cookie deletion also completes.
    EXPECT_FALSE(answer) << "the cookies are still being deleted";
    // A non-negative count, here 2, completes the deletion successfully.
    profile().cookieDeletions[0].completion->onComplete(2);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"ok", true}}));
    EXPECT_EQ(browser.reloads, 1);
    EXPECT_EQ(eventsOfType("browser.profileDataCleared").size(), 1u);
    EXPECT_EQ(eventsOfType("browser.profileDataCleared")[0]["data"], Json::object());
    // On success the page reloads, one event goes out, and credentials and connections are cleared
    // once each.
    EXPECT_EQ(profile().credentialClears, 1);
    EXPECT_EQ(profile().connectionCloses, 1);
}

TEST_F(SiteServicesTest, AClearFailsWhenEitherPartFails) {
    const struct {
        const char* name;
        bool storageSucceeds;
        int cookiesDeleted;
        bool refuseDevTools;
        bool refuseCookies;
    } cases[] = {
        {"storage failed", false, 0, false, false},
        {"cookie deletion failed", true, -1, false, false},
        {"storage refused", true, 0, true, false},
        {"cookies refused", true, 0, false, true},
    };
    for (const auto& c : cases) {
        FakeBrowserHost& browser = browserOf(tabId);
        browser.refuseDevTools = c.refuseDevTools;
        profile().refuseCookieDeletions = c.refuseCookies;
        profile().cookieDeletions.clear();
        const int callsBefore = static_cast<int>(browser.devToolsCalls.size());
        const int clearsBefore = profile().credentialClears;
        std::optional<Json> answer;
        controller->handleRequest(
            Json{{"command", "browser.clearData"}, {"tabId", tabId}, {"args", {{"url", "https://b.example.com/"}}}},
            [&](const Json& response) { answer = response; });
        // Storage is answered only when a call was actually made; a refused call records none.
        if (static_cast<int>(browser.devToolsCalls.size()) > callsBefore)
            browser.answerDevTools(browser.devToolsCalls.back().messageId, c.storageSucceeds, "{}");
        // Likewise, the cookie deletion completes only when one was started.
        if (!profile().cookieDeletions.empty()) profile().cookieDeletions[0].completion->onComplete(c.cookiesDeleted);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(errorOf(*answer), "site_data_clear_failed") << c.name;
        EXPECT_EQ(profile().credentialClears, clearsBefore + 1) << c.name << ": the clean-up still runs";
    }
    // Across all failing cases the page is never reloaded and no clear event goes out.
    EXPECT_EQ(browserOf(tabId).reloads, 0);
    EXPECT_TRUE(eventsOfType("browser.profileDataCleared").empty());
}

TEST_F(SiteServicesTest, ClearDataRefusesWhatIsNoWebOrigin) {
    // Non-web schemes and 10000-character strings, with or without a scheme, are refused before
    // either clear starts.
    for (const std::string& url : std::vector<std::string>{"javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/",
                                  std::string(10000, 'a'),
                                  "javascript:" + std::string(10000, 'a')}) {
        std::optional<Json> answer;
        controller->handleRequest(
            Json{{"command", "browser.clearData"}, {"tabId", tabId}, {"args", {{"url", url}}}},
            [&](const Json& response) { answer = response; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(errorOf(*answer), "invalid_url") << url.substr(0, 40);
    }
    EXPECT_TRUE(browserOf(tabId).devToolsCalls.empty());
    EXPECT_TRUE(profile().cookieDeletions.empty());
}

TEST_F(SiteServicesTest, AClearStillRunningWhenTheControllerShutsDownAnswersBrowserShutdown) {
    std::optional<Json> answer;
    controller->handleRequest(Json{{"command", "browser.clearData"}, {"tabId", tabId}},
                              [&](const Json& response) { answer = response; });
    // The clear is still waiting on storage and cookies; shutdown answers it rather than leaving
    // it unanswered.
    controller->shutdown();
    ASSERT_TRUE(answer);
    EXPECT_EQ(errorOf(*answer), "browser_shutdown");
}

TEST_F(SiteServicesTest, ClearDataNeedsABrowser) {
    // A created but unmounted tab has no browser, so it cannot run the storage call.
    const std::string unborn = createTab("https://example.com/");
    EXPECT_EQ(errorOf(send("browser.clearData", unborn)), "browser_not_ready");
}

}  // namespace
