/*
 * Follows tabs through the controller to the fake browser: navigation and history commands, find,
 * print, opening externally, listing, and the browser's whole life. That life runs from creation
 * after cookie-store readiness to the close that removes the tab record. Handler callbacks are
 * called directly on the engine's recorded creation to check that navigation state reaches both
 * events and the session file. Shutdown, and a browser arriving for a closed tab, check that
 * leftover browsers are closed and that later reports stay silent.
 */
#include <gtest/gtest.h>

#include "BrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using ControllerNavigationTest = BrowserTest;

TEST_F(ControllerNavigationTest, NavigateLoadsInTheBrowserAndReportsTheNewState) {
    const std::string tabId = openTab("https://example.com/");
    FakeBrowserHost& browser = browserOf(tabId);
    events.clear();
    // A navigate both loads the URL and at once emits one navigationChanged event with loading
    // true; an https URL reports securityState secure.
    EXPECT_EQ(errorOf(send("browser.navigate", tabId, Json{{"url", "https://example.org/next"}})), "ok");
    EXPECT_EQ(browser.loads.back(), "https://example.org/next");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "browser.navigationChanged");
    EXPECT_EQ(events[0]["windowId"], "window_1");
    EXPECT_EQ(events[0]["tabId"], tabId);
    EXPECT_EQ(events[0]["data"]["url"], "https://example.org/next");
    EXPECT_EQ(events[0]["data"]["loading"], true);
    EXPECT_EQ(events[0]["data"]["securityState"], "secure");

    EXPECT_EQ(errorOf(send("browser.reload", tabId)), "ok");
    EXPECT_EQ(browser.reloads, 1);
}

TEST_F(ControllerNavigationTest, HistoryMovesOnlyWhereTheBrowserCan) {
    const std::string tabId = openTab();
    FakeBrowserHost& browser = browserOf(tabId);
    // With back and forward unavailable the commands still answer ok but never reach the browser.
    EXPECT_EQ(errorOf(send("browser.goBack", tabId)), "ok");
    EXPECT_EQ(errorOf(send("browser.goForward", tabId)), "ok");
    EXPECT_EQ(browser.backs + browser.forwards, 0);
    browser.backAvailable = browser.forwardAvailable = true;
    send("browser.goBack", tabId);
    send("browser.goForward", tabId);
    EXPECT_EQ(browser.backs, 1);
    EXPECT_EQ(browser.forwards, 1);
    send("browser.stop", tabId);
    EXPECT_EQ(browser.stops, 1);
}

TEST_F(ControllerNavigationTest, FindPrintAndOpenExternal) {
    const std::string tabId = openTab();
    FakeBrowserHost& browser = browserOf(tabId);
    // Here matchCase 1 reads as true, while findNext given the string "yes" reads as false.
    send("browser.find", tabId, Json{{"query", "needle"}, {"forward", true}, {"matchCase", 1}, {"findNext", "yes"}});
    ASSERT_EQ(browser.finds.size(), 1u);
    EXPECT_EQ(browser.finds[0].query, "needle");
    EXPECT_TRUE(browser.finds[0].forward);
    EXPECT_TRUE(browser.finds[0].matchCase);
    EXPECT_FALSE(browser.finds[0].findNext);
    // An empty query stops the current find instead of searching, and still answers ok.
    EXPECT_EQ(errorOf(send("browser.find", tabId, Json{{"query", ""}})), "ok");
    EXPECT_EQ(browser.stopFindings, std::vector<bool>{true});

    send("browser.print", tabId);
    EXPECT_EQ(browser.prints, 1);

    EXPECT_EQ(errorOf(send("browser.openExternal", tabId, Json{{"url", "https://example.net/"}})), "ok");
    workspace.opens = false;
    EXPECT_EQ(errorOf(send("browser.openExternal", tabId, Json{{"url", "https://example.net/"}})), "open_failed");
    // Both attempts reach the workspace, and its refusal turns into open_failed.
    EXPECT_EQ(workspace.opened.size(), 2u);
}

TEST_F(ControllerNavigationTest, ListTabsWalksTabsInIdOrderWithoutClosingOnes) {
    const std::string first = createTab("https://a.example/");
    const std::string second = createTab();
    Json tabs = send("browser.listTabs")["data"]["tabs"];
    ASSERT_EQ(tabs.size(), 2u);
    // Tabs come back sorted by id, so the two generated ids are compared as lower and higher.
    const auto [low, high] = std::minmax(first, second);
    EXPECT_EQ(tabs[0]["tabId"], low);
    EXPECT_EQ(tabs[1]["tabId"], high);
    EXPECT_EQ(tabs[first == low ? 0 : 1], (Json{{"tabId", first}, {"title", ""}, {"url", "https://a.example/"}}));
    EXPECT_EQ(first.rfind("native_", 0), 0u);
    EXPECT_EQ(first.find('-'), std::string::npos);
    // Ids are "native_" followed by 36 characters without hyphens, 43 in all.
    EXPECT_EQ(first.size(), 7u + 36u);

    send("browser.closeTab", first);
    // The closed tab drops out of the list at once, since it never had a browser to wait for.
    EXPECT_EQ(send("browser.listTabs")["data"]["tabs"].size(), 1u);
}

TEST_F(ControllerNavigationTest, BrowserLifeSpanFollowsTheTab) {
    const std::string tabId = createTab("https://example.com/");
    mount(tabId);
    // Mounting alone does not create the browser; creation waits for the cookie stores.
    EXPECT_TRUE(engine.creations.empty()) << "no browser before the profile is ready";
    engine.makeCookieStoresReady();
    ASSERT_EQ(engine.creations.size(), 1u);
    EXPECT_EQ(engine.creations[0]->params.url, "https://example.com/");
    EXPECT_EQ(engine.creations[0]->params.bounds, (Rect{0, 0, 400, 300}));
    EXPECT_FALSE(engine.creations[0]->params.hidden);
    engine.finishCreatingBrowsers();
    EXPECT_EQ(runtime.liveBrowserCount(), 1);
    ASSERT_EQ(eventsOfType("browser.ready").size(), 1u);
    // The new browser starts on about:blank and is sent to the requested page.
    EXPECT_EQ(browserOf(tabId).loads, std::vector<std::string>{"https://example.com/"});

    FakeBrowserHost& browser = browserOf(tabId);
    engine.creations[0]->handlers->onAddressChange("https://example.com/other");
    engine.creations[0]->handlers->onTitleChange("Other");
    engine.creations[0]->handlers->onLoadingStateChange(false, true, false);
    Json state = eventsOfType("browser.navigationChanged").back()["data"];
    EXPECT_EQ(state["url"], "https://example.com/other");
    EXPECT_EQ(state["title"], "Other");
    EXPECT_EQ(state["canGoBack"], true);
    // The half-second save delay must pass before the session file shows the new title.
    loop.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(readSession()[tabId]["title"], "Other");

    events.clear();
    send("browser.closeTab", tabId);
    // Closing detaches the surface at once but keeps the record until the engine reports the
    // browser closed. No event is emitted for the close.
    EXPECT_EQ(browser.closeRequests, std::vector<bool>{true});
    EXPECT_TRUE(controller->impl()->tab(tabId)) << "the record waits for the browser to close";
    EXPECT_TRUE(host->attached().empty());
    engine.finishClosingBrowsers();
    EXPECT_FALSE(controller->impl()->tab(tabId));
    EXPECT_EQ(runtime.liveBrowserCount(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(ControllerNavigationTest, ABrowserArrivingForAGoneTabIsClosed) {
    const std::string tabId = createTab();
    mount(tabId);
    engine.makeCookieStoresReady();
    send("browser.closeTab", tabId);
    // Without a browser the tab is dropped immediately. The browser created afterwards finds no
    // tab and is asked to close, and the live count is back to zero once it finishes.
    EXPECT_FALSE(controller->impl()->tab(tabId)) << "no browser yet: discarded at once";
    engine.finishCreatingBrowsers();
    EXPECT_EQ(engine.creations[0]->host->closeRequests, std::vector<bool>{true});
    engine.finishClosingBrowsers();
    EXPECT_EQ(runtime.liveBrowserCount(), 0);
}

TEST_F(ControllerNavigationTest, ShutdownClosesBrowsersWithoutEventsAndLateReportsDoNothing) {
    const std::string tabId = openTab();
    FakeBrowserHost& browser = browserOf(tabId);
    events.clear();
    // Shutdown requests the close of the tab's browser and detaches surfaces. A title reported
    // afterwards emits nothing, and later requests get controller_shutdown.
    controller->shutdown();
    EXPECT_EQ(browser.closeRequests, std::vector<bool>{true});
    EXPECT_TRUE(host->attached().empty());
    engine.creations[0]->handlers->onTitleChange("late");
    engine.finishClosingBrowsers();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(runtime.liveBrowserCount(), 0);
    EXPECT_EQ(errorOf(send("browser.listTabs")), "controller_shutdown");
}

}  // namespace
