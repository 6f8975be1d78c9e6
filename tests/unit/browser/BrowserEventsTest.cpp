/*
 * Drives the engine's per-browser callbacks directly through the handlers captured from the first
 * browser creation, and checks what the controller turns them into. Reports become events inside
 * the window and tab envelope, title floods become spaced-out session writes, and filtered reports
 * stay silent. Each test starts from one created tab with the setup events cleared, so only the
 * events a test provokes are counted. Virtual time is moved with the loop to reach the half-second
 * spacing of session saves and to let a pending save land.
 */
#include <gtest/gtest.h>

#include "BrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class BrowserEventsTest : public BrowserTest {
protected:
    // openTab must run first because the handlers only exist once the engine has created the
    // browser. The tab's creation and readiness events are then cleared.
    void SetUp() override {
        tabId = openTab("https://example.com/");
        handlers = engine.creations[0]->handlers;
        events.clear();
    }

    // The one event recorded since the last clear.
    Json onlyEvent() const {
        // A count other than one fails the test but still returns. When nothing was recorded it
        // gives null Json, so callers can index the result without touching an empty vector.
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? Json() : events.back();
    }

    // Builds a square image whose data is `bytes` filler characters, so the pixel limit and the
    // byte limit can be hit separately; png(16, 65537) is small in pixels but one byte over the
    // byte limit.
    BrowserImage png(int side, std::size_t bytes = 100) const { return BrowserImage{side, side, std::string(bytes, 'p')}; }

    std::string tabId;
    std::shared_ptr<BrowserHandlers> handlers;
};

TEST_F(BrowserEventsTest, ReportsArriveInTheirEnvelope) {
    struct Case {
        const char* name;
        std::function<void(BrowserHandlers&)> report;
        // Expected data is compared whole, so a missing key matters. The file URL and the blocked
        // data: URL are reported without a url field, and onBeforeBrowse returning true marks the
        // blocked navigation.
        Json expected;  // type and data
    } cases[] = {
        {"load error", [](BrowserHandlers& h) { h.onLoadError(true, -105, "https://gone.example/"); },
         Json{{"type", "browser.loadFailed"}, {"data", {{"code", "cef_-105"}, {"url", "https://gone.example/"}}}}},
        {"load error of a URL the page may not see",
         [](BrowserHandlers& h) { h.onLoadError(true, -6, "file:///etc/passwd"); },
         Json{{"type", "browser.loadFailed"}, {"data", {{"code", "cef_-6"}}}}},
        {"certificate", [](BrowserHandlers& h) { h.onCertificateError("https://self-signed.example/"); },
         Json{{"type", "browser.loadFailed"},
              {"data", {{"code", "certificate_error"}, {"url", "https://self-signed.example/"}}}}},
        {"crash", [](BrowserHandlers& h) { h.onRenderProcessTerminated(); },
         Json{{"type", "browser.surfaceCrashed"}, {"data", {{"code", "renderer_terminated"}}}}},
        {"fullscreen", [](BrowserHandlers& h) { h.onFullscreenModeChange(true); },
         Json{{"type", "browser.fullscreenRequested"}, {"data", {{"fullscreen", true}}}}},
        {"popup with a gesture",
         [](BrowserHandlers& h) { h.onBeforePopup({"https://popup.example/", true}); },
         Json{{"type", "browser.popupRequested"}, {"data", {{"url", "https://popup.example/"}, {"userGesture", true}}}}},
        {"blocked scheme", [](BrowserHandlers& h) { EXPECT_TRUE(h.onBeforeBrowse("data:text/html,hi", true)); },
         Json{{"type", "browser.loadFailed"}, {"data", {{"code", "blocked_scheme"}}}}},
    };
    // Clearing per case makes each report stand alone. Exactly one event is required before any
    // field is read, since indexing events[0] on an empty vector would be undefined.
    for (const auto& c : cases) {
        events.clear();
        c.report(*handlers);
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0]["protocolVersion"], 1) << c.name;
        EXPECT_EQ(events[0]["windowId"], "window_1") << c.name;
        EXPECT_EQ(events[0]["tabId"], tabId) << c.name;
        EXPECT_EQ(events[0]["type"], c.expected["type"]) << c.name;
        EXPECT_EQ(events[0]["data"], c.expected["data"]) << c.name;
    }
}

TEST_F(BrowserEventsTest, AFloodOfTitlesIsSavedTwiceASecondAndTheLastOneLands) {
    int writes = 0;
    std::filesystem::file_time_type last{};
    for (int i = 1; i <= 100; ++i) {
        handlers->onTitleChange("Title " + std::to_string(i));
        // 100 changes at 10 ms each span one virtual second.
        loop.advance(std::chrono::milliseconds(10));  // a page changing its title 100 times a second
        // A write is counted each time the file's modification time differs from the last one
        // seen, so saves that share one timestamp count once.
        if (std::filesystem::exists(sessionFile()) && std::filesystem::last_write_time(sessionFile()) != last) {
            last = std::filesystem::last_write_time(sessionFile());
            ++writes;
        }
    }
    EXPECT_LE(writes, 3);  // one second: the first change, then one every half second
    // After the flood, another half second lets the save that is still pending carry the newest
    // title, 100, to disk.
    loop.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(readSession()[tabId]["title"], "Title 100");
}

TEST_F(BrowserEventsTest, QuietReports) {
    // None of these may emit an event: an aborted main-frame load, an iframe's failure (first
    // argument false), popups lacking a gesture or using a scheme the page may not open, and
    // navigations that pass. onBeforeBrowse returning false lets the load go ahead.
    handlers->onLoadError(true, -3, "https://example.com/stopped");       // aborted
    handlers->onLoadError(false, -105, "https://frame.example/");         // an iframe
    handlers->onBeforePopup({"https://popup.example/", false});           // no gesture
    handlers->onBeforePopup({"javascript:alert(1)", true});               // not a URL the page may open
    EXPECT_FALSE(handlers->onBeforeBrowse("file:///etc/passwd", false)) << "iframes load anything";
    EXPECT_FALSE(handlers->onBeforeBrowse("https://example.com/next", true));
    EXPECT_TRUE(events.empty()) << events.size();
}

TEST_F(BrowserEventsTest, OnlyAddressAndTitleChangesRewriteTheSession) {
    handlers->onTitleChange("Titled");
    loop.advance(std::chrono::milliseconds(500));  // saves are spaced half a second apart
    EXPECT_EQ(readSession()[tabId]["title"], "Titled");
    // Removing the file makes any later write visible. A loading-state change emits a second
    // navigationChanged event but never recreates the file.
    std::filesystem::remove(sessionFile());
    handlers->onLoadingStateChange(true, false, false);
    loop.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(std::filesystem::exists(sessionFile()));
    EXPECT_EQ(eventsOfType("browser.navigationChanged").size(), 2u);
    EXPECT_EQ(events.back()["data"]["loading"], true);
}

TEST_F(BrowserEventsTest, FaviconsBecomePngDataUrlsUnlessTooLargeOrStale) {
    FakeBrowserHost& browser = browserOf(tabId);
    // Completes the newest recorded download. The same completion is called repeatedly, so each
    // refusal and the duplicate check reuse one request.
    const auto finish = [&](int status, std::optional<BrowserImage> image) {
        auto download = browser.imageDownloads.back();
        download.completion(download.url, status, std::move(image));
    };
    // A main-frame navigation to the origin comes first, so the download belongs to the current
    // page. The data: entry in the favicon list is skipped, and only the https icon is fetched, at
    // a 32-pixel limit.
    handlers->onBeforeBrowse("https://example.com/", true);
    handlers->onFaviconUrlChange({"data:image/png;base64,AAAA", "https://example.com/icon.png"});
    ASSERT_EQ(browser.imageDownloads.size(), 1u);
    EXPECT_EQ(browser.imageDownloads[0].url, "https://example.com/icon.png");
    EXPECT_EQ(browser.imageDownloads[0].maxImageSize, 32);

    struct Refusal {
        const char* name;
        int status;
        std::optional<BrowserImage> image;
    } refusals[] = {{"no image", 200, std::nullopt},
                    {"not found", 404, png(16)},
                    {"128 pixels", 200, png(128)},
                    {"over 65536 bytes", 200, png(16, 65537)},
                    {"empty", 200, png(16, 0)}};
    // Each refusal leaves the state unchanged and emits nothing: a missing image, a 404 status,
    // 128 pixels against the 32 limit, more than 65536 bytes, or zero bytes.
    for (auto& refusal : refusals) {
        finish(refusal.status, refusal.image);
        EXPECT_TRUE(events.empty()) << refusal.name;
    }

    // Status 0 is accepted as well as 200. The three image bytes become a four-character base64
    // payload inside a PNG data URL.
    finish(0, BrowserImage{16, 16, "PNG"});
    Json state = onlyEvent()["data"];
    EXPECT_EQ(state["faviconUrl"], "data:image/png;base64,UE5H");
    events.clear();
    finish(200, BrowserImage{16, 16, "PNG"});
    EXPECT_TRUE(events.empty()) << "the same favicon again changes nothing";

    // A download that finishes after the next main-frame navigation is dropped.
    handlers->onFaviconUrlChange({"https://example.com/other.png"});
    // The origin is the same, yet this is still a new main-frame navigation, which makes the
    // outstanding other.png download stale.
    handlers->onBeforeBrowse("https://example.com/next", true);
    finish(200, BrowserImage{16, 16, "OTHER"});
    EXPECT_TRUE(events.empty());

    // Leaving the origin clears the favicon shown.
    handlers->onBeforeBrowse("https://elsewhere.example/", true);
    // Switching origin resets faviconUrl to the empty string and reports it as one state event.
    EXPECT_EQ(onlyEvent()["data"]["faviconUrl"], "");
}

TEST_F(BrowserEventsTest, AClosedBrowserReportsNothing) {
    // The fixture still holds the handlers after the browser has finished closing, so late
    // callbacks can still be delivered. They must emit nothing, while onBeforeBrowse keeps
    // refusing data: URLs.
    send("browser.closeTab", tabId);
    engine.finishClosingBrowsers();
    events.clear();
    handlers->onRenderProcessTerminated();
    handlers->onLoadError(true, -105, "https://gone.example/");
    handlers->onTitleChange("late");
    EXPECT_TRUE(handlers->onBeforeBrowse("data:,x", true)) << "still never shown";
    EXPECT_TRUE(events.empty());
}

}  // namespace
