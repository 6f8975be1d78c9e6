// Downloads, camera and microphone requests and clearing a site's data in real WebKitGTK
// tabs, with pages served over loopback HTTP.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "NativeBrowserFixture.h"
#include "ProcessDescendants.h"
#include "base/Files.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// Bounds shared by every tab these tests mount: a 400 by 300 area at the host's top-left corner,
// inside the 800 by 600 window the fixture waits for.
const Json kBounds{{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}};

class NativeBrowserSiteServicesTest : public NativeBrowserFixture {
protected:
    // Gets the WebKit view behind a tab by downcasting its browser, and returns null when that
    // browser is not a WebKitBrowserHost. The tab lookup is dereferenced directly, so the tab must
    // exist.
    WebKitWebView* webViewOf(const std::string& tabId) {
        auto* browser = dynamic_cast<WebKitBrowserHost*>(controller->impl()->tab(tabId)->browser.get());
        return browser ? browser->webView() : nullptr;
    }

    // Runs `script` in the tab's page, which reports through its title.
    void runInPage(const std::string& tabId, const std::string& script) {
        // Nothing waits for the script or collects its result, so the test sees its effect only
        // through the page title that the controller records.
        webkit_web_view_evaluate_javascript(webViewOf(tabId), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
    ::testing::AssertionResult titleBecomes(const std::string& tabId, const std::string& title) {
        // Binds a reference to the tab record's title, so each poll reads the current value. The
        // tab record must outlive the wait.
        const std::string& shown = controller->impl()->tab(tabId)->title;
        if (iterateUntil([&] { return shown == title; })) return ::testing::AssertionSuccess();
        // On timeout the message carries the last title seen, so a failing run shows what the page
        // reported.
        return ::testing::AssertionFailure() << "the title is \"" << shown << "\"";
    }

    // Serves a plain page titled Start and opens a tab on it. openTab waits until that page has
    // loaded, so later navigations start from a committed page.
    std::string openStartTab() {
        server.route("/start", ScriptedHttpServer::answer(200, page("Start"), {{"Content-Type", "text/html"}}));
        return openTab(server.url("/start"), {{"bounds", kBounds}});
    }

    // Collects the data of each downloadUpdated event in arrival order. Tests clear the events
    // first, so the list covers only the download under test.
    std::vector<Json> downloadReports() const {
        std::vector<Json> reports;
        for (const Json& event : eventsOfType("browser.downloadUpdated")) reports.push_back(event["data"]);
        return reports;
    }
    bool downloadEnded() const {
        const auto reports = downloadReports();
        // A download has ended once its latest report has left in_progress, whether it completed,
        // was cancelled or failed. No report at all counts as not ended.
        return !reports.empty() && reports.back()["state"] != "in_progress";
    }
    // A download that got its first 5% and then waits for the rest.
    void startSlowDownload(const std::string& tabId) {
        // The header announces 1,000,000 bytes but only 50,000 follow, which is the 5%. The
        // download cannot complete on its own and stays in_progress until the test ends it.
        server.route("/slow.bin",
                     {{std::chrono::milliseconds(0),
                       ScriptedHttpServer::head(200, 1000000, {{"Content-Type", "application/octet-stream"}}) +
                           std::string(50000, 'y')},
                      {std::nullopt, {}}});
        // The navigate answer is not checked. Success is judged only by the download reports that
        // follow.
        send("browser.navigate", tabId, {{"url", server.url("/slow.bin")}});
        // Waits until bytes have actually arrived, so a cancel or a kill hits a transfer that is
        // under way.
        ASSERT_TRUE(iterateUntil([&] {
            const auto reports = downloadReports();
            return !reports.empty() && reports.back()["receivedBytes"].get<std::int64_t>() > 0;
        }));
    }
};

// WebKit makes a download of each response for a different reason. The first is an HTML page
// marked as an attachment, so it takes the name from Content-Disposition. The second is
// octet-stream with no name, so it takes the last segment of the URL.
TEST_F(NativeBrowserSiteServicesTest, ResponsesThePageCannotShowAreSavedWhereTheDialogSays) {
    // 3000 bytes, so the received count, the total and the file content can all be checked
    // exactly. The 10000 read limit below is above this size.
    const std::string body(3000, 'x');
    const struct {
        const char* name;
        const char* path;
        std::map<std::string, std::string> headers;
        const char* fileName;
    } cases[] = {
        {"an attachment of a kind a page could show", "/files/notes",
         {{"Content-Type", "text/html"}, {"Content-Disposition", "attachment; filename=\"notes.html\""}},
         "notes.html"},
        {"bytes without a name", "/files/payload.bin", {{"Content-Type", "application/octet-stream"}}, "payload.bin"},
    };
    // One tab serves both cases, so the download ids keep counting across them: 1, then 2.
    const std::string tabId = openStartTab();
    std::vector<std::string> downloadIds;
    for (const auto& c : cases) {
        // Clearing events before each case keeps downloadReports limited to the current download.
        events.clear();
        const std::string path = c.path;
        server.route(path, ScriptedHttpServer::answer(200, body, c.headers));
        ASSERT_EQ(send("browser.navigate", tabId, {{"url", server.url(path)}})["ok"], true) << c.name;
        ASSERT_TRUE(iterateUntil([&] { return downloadEnded(); })) << c.name;

        const auto reports = downloadReports();
        // Every report before the last must be in progress and not revealable. With a single
        // report, i + 1 < 1 fails at once and the loop body never runs.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i]["state"], "in_progress") << c.name;
            EXPECT_EQ(reports[i]["canReveal"], false) << c.name;
        }
        const Json& last = reports.back();
        EXPECT_EQ(last["state"], "complete") << c.name;
        EXPECT_EQ(last["canReveal"], true) << c.name;
        EXPECT_EQ(last["fileName"], c.fileName) << c.name;
        EXPECT_EQ(last["receivedBytes"], 3000) << c.name;
        EXPECT_EQ(last["totalBytes"], 3000) << c.name;
        EXPECT_EQ(last["percent"], 100) << c.name;
        // The file lands in the fixture's temporary directory because the save chooser answers
        // with that directory.
        EXPECT_EQ(readWholeFile(root.path() / c.fileName, 10000).bytes, body) << c.name;

        const std::string downloadId = last["downloadId"];
        downloadIds.push_back(downloadId);
        // Once a download has ended, its id can no longer be cancelled: the controller answers
        // unknown_download.
        EXPECT_EQ(send("browser.cancelDownload", tabId, {{"downloadId", downloadId}})["error"], "unknown_download");
    }
    // The chooser was asked once per download, each time with the file name that download was
    // saved under.
    EXPECT_EQ(saveChooser->asked, (std::vector<std::string>{"notes.html", "payload.bin"}));
    // Ids are strings counting from 1 in the order the downloads start.
    EXPECT_EQ(downloadIds, (std::vector<std::string>{"1", "2"}));
}

TEST_F(NativeBrowserSiteServicesTest, ADownloadCancelledMidwayEndsCancelled) {
    const std::string tabId = openStartTab();
    ASSERT_NO_FATAL_FAILURE(startSlowDownload(tabId));
    const std::string downloadId = downloadReports().back()["downloadId"];
    // The cancel is answered at once with exactly {"ok": true}. The cancelled report arrives
    // later, hence the wait.
    EXPECT_EQ(send("browser.cancelDownload", tabId, {{"downloadId", downloadId}}), (Json{{"ok", true}}));
    ASSERT_TRUE(iterateUntil([&] { return downloadEnded(); }));
    EXPECT_EQ(downloadReports().back()["state"], "cancelled");
    EXPECT_EQ(downloadReports().back()["canReveal"], false);
}

TEST_F(NativeBrowserSiteServicesTest, ADownloadWhoseNetworkProcessDiesEndsFailed) {
    const std::string tabId = openStartTab();
    ASSERT_NO_FATAL_FAILURE(startSlowDownload(tabId));
    // Finds network processes by their command name among the descendants of this test process.
    // Killing them all mid-transfer must end the download as failed, not cancelled.
    const auto networkProcesses = descendantsNamed(::getpid(), "WebKitNetworkP");
    ASSERT_FALSE(networkProcesses.empty());
    for (pid_t process : networkProcesses) ::kill(process, SIGKILL);
    ASSERT_TRUE(iterateUntil([&] { return downloadEnded(); }));
    EXPECT_EQ(downloadReports().back()["state"], "failed");
    // A failed download is also no longer cancellable.
    EXPECT_EQ(send("browser.cancelDownload", tabId, {{"downloadId", downloadReports().back()["downloadId"]}})["error"],
              "unknown_download");
}

TEST_F(NativeBrowserSiteServicesTest, ADownloadWhoseDialogIsCancelledEndsCancelled) {
    // Set before any download starts, so the first save dialog is refused.
    saveChooser->cancels = true;
    const std::string tabId = openStartTab();
    server.route("/file.bin", ScriptedHttpServer::answer(200, "data", {{"Content-Type", "application/octet-stream"}}));
    send("browser.navigate", tabId, {{"url", server.url("/file.bin")}});
    ASSERT_TRUE(iterateUntil([&] { return downloadEnded(); }));
    EXPECT_EQ(downloadReports().back()["state"], "cancelled");
    // A refused dialog leaves no file under the name taken from the URL.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "file.bin"));
}

// Opens a tab on /call and turns on WebKit's mock capture devices, so getUserMedia can succeed
// without real hardware.
class NativeBrowserPermissionTest : public NativeBrowserSiteServicesTest {
protected:
    void SetUp() override {
        NativeBrowserSiteServicesTest::SetUp();
        // With no display the base SetUp skips and returns early, leaving no controller, so
        // nothing more may run.
        if (IsSkipped()) return;
        server.route("/call", ScriptedHttpServer::answer(200, page("Call"), {{"Content-Type", "text/html"}}));
        tabId = openTab(server.url("/call"), {{"bounds", kBounds}});
        // Set after the page has loaded. It covers the camera requests the tests make afterwards.
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(webViewOf(tabId)), TRUE);
    }
    void askForCamera() {
        // The outcome goes to the title: granted, or refused: followed by the error name.
        runInPage(tabId, "navigator.mediaDevices.getUserMedia({video: true}).then("
                         "() => document.title = 'granted', error => document.title = 'refused:' + error.name)");
    }
    std::string tabId;
};

TEST_F(NativeBrowserPermissionTest, ThePagesAnswerDecidesAndOnlyOnce) {
    const struct {
        const char* decision;
        const char* title;
    } cases[] = {{"allow_once", "granted"}, {"block", "refused:NotAllowedError"}};
    for (const auto& c : cases) {
        // A page is asked once for a device: its next request gets the same answer.
        runInPage(tabId, "document.title = 'reloading'");
        ASSERT_TRUE(titleBecomes(tabId, "reloading"));
        ASSERT_EQ(send("browser.reload", tabId)["ok"], true);
        ASSERT_TRUE(titleBecomes(tabId, "Call"));
        events.clear();
        askForCamera();
        ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.permissionRequested").empty(); })) << c.decision;
        const Json asked = eventsOfType("browser.permissionRequested")[0];
        // The origin shown is scheme, host and port of the top page.
        EXPECT_EQ(asked["data"]["origin"], "http://127.0.0.1:" + std::to_string(server.port())) << c.decision;
        EXPECT_EQ(asked["data"]["camera"], true);
        EXPECT_EQ(asked["data"]["microphone"], false);
        const std::string requestId = asked["data"]["requestId"];
        EXPECT_EQ(send("browser.respondToPermission", tabId, {{"requestId", requestId}, {"decision", c.decision}}),
                  (Json{{"ok", true}}));
        EXPECT_TRUE(titleBecomes(tabId, c.title)) << c.decision;
        // A request id can be answered only once. A second answer gets unknown_permission_request.
        EXPECT_EQ(send("browser.respondToPermission", tabId, {{"requestId", requestId}, {"decision", "allow_once"}})
                      ["error"],
                  "unknown_permission_request");
    }
}

// A tab set invisible gets NotAllowedError at once, and no permissionRequested event reaches the
// controller's listener.
TEST_F(NativeBrowserPermissionTest, AHiddenTabIsRefusedWithoutAQuestion) {
    ASSERT_EQ(send("browser.setVisible", tabId, {{"visible", false}})["ok"], true);
    askForCamera();
    ASSERT_TRUE(titleBecomes(tabId, "refused:NotAllowedError"));
    EXPECT_TRUE(eventsOfType("browser.permissionRequested").empty());
}

// WebKit does not say which frame asks, so a request is shown under the top page's origin.
// That is only sound because an iframe of another origin never gets that far unless the top
// page delegated the camera to it: the page vouches for what it embeds.
TEST_F(NativeBrowserPermissionTest, AnIframeOfAnotherOriginAsksOnlyWhenThePageDelegatesTheCamera) {
    // The frame reports through postMessage to its parent, whose listener puts the message into
    // the tab's title.
    server.route("/camera-frame",
                 ScriptedHttpServer::answer(
                     200,
                     "<!doctype html><script>navigator.mediaDevices.getUserMedia({video: true}).then("
                     "() => parent.postMessage('granted', '*'), error => parent.postMessage('refused:' + error.name, '*'))"
                     "</script>",
                     {{"Content-Type", "text/html"}}));
    // The host is localhost, so the frame's origin differs from the top page's 127.0.0.1.
    const std::string frameUrl = server.url("/camera-frame", "http", "localhost");
    const struct {
        const char* allow;
        bool asked;
    } cases[] = {{"", false}, {" allow=\"camera\"", true}};
    for (const auto& c : cases) {
        server.route("/embed", ScriptedHttpServer::answer(
                                   200,
                                   "<!doctype html><title>Embed</title><script>addEventListener('message', "
                                   "event => document.title = event.data)</script><iframe" +
                                       std::string(c.allow) + " src=\"" + frameUrl + "\"></iframe>",
                                   {{"Content-Type", "text/html"}}));
        events.clear();
        ASSERT_EQ(send("browser.navigate", tabId, {{"url", server.url("/embed")}})["ok"], true);
        // When a question comes, the test blocks it, so both cases end with the same refused title
        // and only the event count tells them apart.
        if (c.asked) {
            ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.permissionRequested").empty(); }));
            const Json asked = eventsOfType("browser.permissionRequested")[0]["data"];
            EXPECT_EQ(asked["origin"], "http://127.0.0.1:" + std::to_string(server.port()));
            EXPECT_EQ(send("browser.respondToPermission", tabId,
                           {{"requestId", asked["requestId"]}, {"decision", "block"}})["ok"],
                      true);
        }
        EXPECT_TRUE(titleBecomes(tabId, "refused:NotAllowedError")) << "allow:" << c.allow;
        EXPECT_EQ(eventsOfType("browser.permissionRequested").size(), c.asked ? 1u : 0u) << "allow:" << c.allow;
    }
}

TEST_F(NativeBrowserSiteServicesTest, ClearingOneOriginKeepsTheDataOfTheOthers) {
    // http://127.0.0.1:<port> is cleared. Another port of that host is another origin with
    // its own storage (cookies know no ports, so they are that host's and go with it);
    // localhost is another host with its own cookies too. Removing the whole site's data
    // would take both.
    const ScriptedHttpServer::Script store = ScriptedHttpServer::answer(
        200,
        page("Store", "<script>"
                      "if (location.search === '?set') {"
                      "  document.cookie = 'kept=1; max-age=3600';"
                      "  localStorage.setItem('kept', '1');"
                      "}"
                      "document.title = 'cookie=' + document.cookie + ' local=' +"
                      "  (localStorage.getItem('kept') || '');"
                      "</script>"),
        {{"Content-Type", "text/html"}});
    // A second server, so the same host is reached on another port.
    ScriptedHttpServer otherPort;
    // The server routes by the whole target, query included.
    for (const char* target : {"/store", "/store?set"}) {
        server.route(target, store);
        otherPort.route(target, store);
    }
    // The ?set query makes each page store a cookie and a localStorage value before reporting both
    // in its title.
    const std::string cleared = openTab(server.url("/store?set"), {{"bounds", kBounds}});
    const std::string otherHost = openTab(server.url("/store?set", "http", "localhost"), {{"bounds", kBounds}});
    ASSERT_TRUE(titleBecomes(cleared, "cookie=kept=1 local=1"));
    ASSERT_TRUE(titleBecomes(otherHost, "cookie=kept=1 local=1"));
    // Opened after the first two have set their values, and it sets its own. Each of the three
    // tabs starts with both values.
    const std::string samePort = openTab(otherPort.url("/store?set"), {{"bounds", kBounds}});
    ASSERT_TRUE(titleBecomes(samePort, "cookie=kept=1 local=1"));

    // clearData answers asynchronously, so the answer starts empty and the test polls until it is
    // filled.
    std::optional<Json> answer;
    // With no args, the clearing covers the origin of the tab's current page.
    controller->handleRequest(Json{{"command", "browser.clearData"}, {"tabId", cleared}},
                              [&](const Json& response) { answer = response; });
    ASSERT_TRUE(iterateUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (Json{{"ok", true}}));
    EXPECT_EQ(eventsOfType("browser.profileDataCleared").size(), 1u);

    send("browser.navigate", cleared, {{"url", server.url("/store")}});
    send("browser.navigate", otherHost, {{"url", server.url("/store", "http", "localhost")}});
    send("browser.navigate", samePort, {{"url", otherPort.url("/store")}});
    EXPECT_TRUE(titleBecomes(cleared, "cookie= local="));
    EXPECT_TRUE(titleBecomes(otherHost, "cookie=kept=1 local=1"));
    EXPECT_TRUE(titleBecomes(samePort, "cookie= local=1"));
}

TEST_F(NativeBrowserSiteServicesTest, ClearingAnOriginTheTabDoesNotShowStillClearsItsStorage) {
    ScriptedHttpServer elsewhere;
    const ScriptedHttpServer::Script store = ScriptedHttpServer::answer(
        200,
        page("Store", "<script>"
                      "if (location.search === '?set') localStorage.setItem('kept', '1');"
                      "document.title = 'local=' + (localStorage.getItem('kept') || '');"
                      "</script>"),
        {{"Content-Type", "text/html"}});
    for (const char* target : {"/store", "/store?set"}) elsewhere.route(target, store);
    // This tab stores a value for the elsewhere origin and then stays on it.
    const std::string tabId = openTab(elsewhere.url("/store?set"), {{"bounds", kBounds}});
    ASSERT_TRUE(titleBecomes(tabId, "local=1"));
    // The start tab is on a different server, so its own origin is not the one cleared.
    const std::string start = openStartTab();

    std::optional<Json> answer;
    // The url argument names an origin the start tab is not showing. That origin's storage must be
    // cleared all the same.
    controller->handleRequest(
        Json{{"command", "browser.clearData"}, {"tabId", start}, {"args", {{"url", elsewhere.url("/")}}}},
        [&](const Json& response) { answer = response; });
    ASSERT_TRUE(iterateUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (Json{{"ok", true}}));
    send("browser.navigate", tabId, {{"url", elsewhere.url("/store")}});
    // Reloading the stored page shows the value gone.
    EXPECT_TRUE(titleBecomes(tabId, "local="));
}

}  // namespace
