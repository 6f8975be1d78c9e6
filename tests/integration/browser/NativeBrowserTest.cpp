// The native browser on real WebKitGTK: a real page on loopback driven through the
// controller, cookies kept per profile and across restarts, and restore guards after an
// orderly end and after a kill.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <fstream>

#include "BrowserProcess.h"
#include "NativeBrowserFixture.h"
#include "base/Sha256.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using NativeBrowserTest = NativeBrowserFixture;

// Goes through creating, mounting, navigating, going back and forward, reloading, zooming and
// closing a tab, checking the controller's tab record and the session file along the way.
TEST_F(NativeBrowserTest, NavigatesBackForwardReloadsAndZoomsARealPage) {
    server.route("/one", ScriptedHttpServer::answer(200, page("One"), {{"Content-Type", "text/html"}}));
    server.route("/two", ScriptedHttpServer::answer(200, page("Two"), {{"Content-Type", "text/html"}}));
    const std::string one = server.url("/one"), two = server.url("/two");

    Json created = send("browser.createTab", "", {{"url", one}});
    const std::string tabId = created["data"]["tabId"];
    // The bounds are offset 10,20 inside the host, and visible is passed explicitly.
    Json mounted = send("browser.mount", tabId,
                        {{"visible", true}, {"bounds", {{"x", 10}, {"y", 20}, {"width", 600}, {"height", 400}}}});
    ASSERT_TRUE(mounted["ok"]);
    ASSERT_TRUE(loadedAt(tabId, one));
    EXPECT_TRUE(iterateUntil([&] { return controller->impl()->tab(tabId)->title == "One"; }));
    // Mounting a tab gives exactly one live browser in the runtime.
    EXPECT_EQ(runtime.liveBrowserCount(), 1);
    EXPECT_FALSE(events.empty());
    // browser.ready is the first event the controller emits.
    EXPECT_EQ(events.front()["type"], "browser.ready");

    ASSERT_TRUE(send("browser.navigate", tabId, {{"url", two}})["ok"]);
    ASSERT_TRUE(loadedAt(tabId, two));
    // canGoBack is polled because the navigation state can update after the load is reported.
    EXPECT_TRUE(iterateUntil([&] { return controller->impl()->tab(tabId)->canGoBack; }));

    ASSERT_TRUE(send("browser.goBack", tabId)["ok"]);
    ASSERT_TRUE(loadedAt(tabId, one));
    EXPECT_TRUE(iterateUntil([&] { return controller->impl()->tab(tabId)->canGoForward; }));
    ASSERT_TRUE(send("browser.goForward", tabId)["ok"]);
    ASSERT_TRUE(loadedAt(tabId, two));

    // A reload is proved by a new server request for /two, not only by a second load of the same
    // URL.
    const std::size_t requestsBefore = server.requestsFor("/two").size();
    ASSERT_TRUE(send("browser.reload", tabId)["ok"]);
    EXPECT_TRUE(iterateUntil([&] { return server.requestsFor("/two").size() > requestsBefore; }));
    ASSERT_TRUE(loadedAt(tabId, two));

    // The answer echoes level 2, while WebKit's zoom factor becomes 1.44, compared within 1e-9.
    EXPECT_EQ(send("browser.setZoom", tabId, {{"level", 2}})["data"]["level"], 2);
    auto* browser = dynamic_cast<WebKitBrowserHost*>(controller->impl()->tab(tabId)->browser.get());
    ASSERT_TRUE(browser);
    EXPECT_NEAR(webkit_web_view_get_zoom_level(browser->webView()), 1.44, 1e-9);

    // The session file follows the committed page and its title (saved within half a second).
    const auto sessionPath = root.path() / sha256Hex("anonymous") / "Sessions" / "tabs.json";
    // The session file lives under the SHA-256 hex of the profile name. It is written with a
    // delay, so the test polls until the title appears.
    ASSERT_TRUE(iterateUntil([&] { return readJson(sessionPath)[tabId].value("title", Json("")) == "Two"; }));
    const Json session = readJson(sessionPath);
    EXPECT_EQ(session[tabId]["url"], two);
    EXPECT_EQ(session[tabId]["title"], "Two");
    // While the tab is live, its restore guard is armed.
    EXPECT_EQ(session[tabId]["restore_guard"], "armed");

    ASSERT_TRUE(send("browser.closeTab", tabId)["ok"]);
    // After a close, both the live browser count and the controller's tab record go away.
    EXPECT_TRUE(iterateUntil([&] { return runtime.liveBrowserCount() == 0 && !controller->impl()->tab(tabId); }));
}

// Each browser runs in its own BrowserProcess sharing one root directory, so a restart is a new
// process reading the same profile data.
class BrowserRestartTest : public ::testing::Test {
protected:
    void SetUp() override { PELLORA_REQUIRE_DISPLAY(); }

    std::filesystem::path sessionFile(const std::string& scope) const {
        return root.path() / sha256Hex(scope) / "Sessions" / "tabs.json";
    }

    TempDir root;
    ScriptedHttpServer server;
};

TEST_F(BrowserRestartTest, CookiesStayInTheirProfileAndSurviveARestart) {
    // One cookie that expires and one that lasts for the session, which a restart keeps too.
    server.route("/set", ScriptedHttpServer::answer(
                             200, page("Set", "<script>document.cookie='login=bravo; path=/'</script><p>Set"),
                             {{"Content-Type", "text/html"}, {"Set-Cookie", "session=alpha; Max-Age=3600; Path=/"}}));
    server.route("/check", ScriptedHttpServer::answer(200, page("Check"), {{"Content-Type", "text/html"}}));
    const std::string rootPath = root.path().string();

    // Profile a gets both cookies: one from the header with Max-Age, one set by script with no
    // expiry.
    BrowserProcess first({rootPath, "profile-a", "visit", server.url("/set")});
    ASSERT_TRUE(first.lineStartingWith("loaded "));
    EXPECT_EQ(first.wait(), 0);

    BrowserProcess other({rootPath, "profile-b", "visit", server.url("/check")});
    ASSERT_TRUE(other.lineStartingWith("loaded "));
    EXPECT_EQ(other.wait(), 0);
    // Profile b's only request to /check carries neither cookie.
    ASSERT_EQ(server.requestsFor("/check").size(), 1u);
    EXPECT_EQ(server.requestsFor("/check")[0].find("session=alpha"), std::string::npos);
    EXPECT_EQ(server.requestsFor("/check")[0].find("login=bravo"), std::string::npos);

    // A new process on profile a sends both cookies, including the script cookie that had no
    // expiry.
    BrowserProcess again({rootPath, "profile-a", "visit", server.url("/check")});
    ASSERT_TRUE(again.lineStartingWith("loaded "));
    EXPECT_EQ(again.wait(), 0);
    ASSERT_EQ(server.requestsFor("/check").size(), 2u);
    EXPECT_NE(server.requestsFor("/check")[1].find("session=alpha"), std::string::npos);
    EXPECT_NE(server.requestsFor("/check")[1].find("login=bravo"), std::string::npos);
}

TEST_F(BrowserRestartTest, AKilledBrowserRestoresItsTabForRecoveryAndAnOrderlyEndLeavesItClean) {
    server.route("/page", ScriptedHttpServer::answer(200, page("Live"), {{"Content-Type", "text/html"}}));
    const std::string url = server.url("/page");

    BrowserProcess killed({root.path().string(), "anonymous", "open", url});
    // The line after "loaded " gives the tab's id.
    const auto tabId = killed.lineStartingWith("loaded ");
    ASSERT_TRUE(tabId);
    // The title is saved within half a second of the page naming itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readJson(sessionFile("anonymous"))[*tabId].value("title", Json("")) != "Live" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A hard kill gives no orderly end, so the guard stays armed.
    killed.killHard();
    killed.wait();
    EXPECT_EQ(readJson(sessionFile("anonymous"))[*tabId]["restore_guard"], "armed");
    const std::size_t loadsBefore = server.requestsFor("/page").size();

    // The restore probe prints the saved navigation state as JSON after "restored ".
    BrowserProcess restored({root.path().string(), "anonymous", "restore", *tabId});
    const auto state = restored.lineStartingWith("restored ");
    ASSERT_TRUE(state);
    const Json navigation = Json::parse(*state);
    EXPECT_EQ(navigation["recoveryRequired"], true);
    EXPECT_EQ(navigation["url"], url);
    EXPECT_EQ(navigation["title"], "Live");
    // Restoring reports recoveryRequired without loading the page: the request count is unchanged.
    EXPECT_EQ(server.requestsFor("/page").size(), loadsBefore) << "the page was not loaded on restore";
    // The probe reloads the tab (as the page does to recover it), then ends in order.
    ASSERT_TRUE(restored.lineStartingWith("loaded "));
    EXPECT_EQ(restored.wait(), 0);
    EXPECT_GT(server.requestsFor("/page").size(), loadsBefore);
    // The reload and the exit code 0 end the session in order, so the guard becomes clean.
    EXPECT_EQ(readJson(sessionFile("anonymous"))[*tabId]["restore_guard"], "clean");
}

}  // namespace
