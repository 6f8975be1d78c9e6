/*
 * Tests the per-profile session file, which maps each tab id to its URL, title and a restore
 * guard. An entry is "clean" while its tab has no browser and "armed" once a page is live. An
 * armed entry that did not come from this process marks the tab as needing recovery: it gets no
 * browser until the page reloads it. The file is rewritten as tabs are created, renamed and
 * closed, it keeps keys it does not know and entries written by other windows, unreadable files
 * are moved aside, and orderly shutdown marks every armed guard clean.
 */
#include <gtest/gtest.h>

#include "BrowserFixture.h"
#include "browser/SessionFile.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using SessionRestoreTest = BrowserTest;

TEST_F(SessionRestoreTest, CreatingAndClosingTabsKeepsTheFileInStep) {
    const std::string tabId = createTab("https://example.com/");
    // A fresh tab has no browser yet, so its guard is written clean.
    EXPECT_EQ(readSession()[tabId],
              (Json{{"url", "https://example.com/"}, {"title", ""}, {"restore_guard", "clean"}}));
    send("browser.closeTab", tabId);
    EXPECT_FALSE(readSession().contains(tabId));
    // Closing twice: the tab is gone, nothing else changes.
    const std::string before = readSession().dump();
    // A second close is refused and the file stays byte for byte the same.
    EXPECT_EQ(errorOf(send("browser.closeTab", tabId)), "unknown_tab");
    EXPECT_EQ(readSession().dump(), before);
}

TEST_F(SessionRestoreTest, AnArmedTabIsRestoredWithoutLoadingUntilReloaded) {
    // Stands for a file left by a run that ended with a page live: native_old is armed,
    // native_clean is not and has a non-string title.
    writeSession(R"({"native_old":{"url":"https://example.com/page","title":"Page","restore_guard":"armed","extra":7},)"
                 R"("native_clean":{"url":"https://example.com/c","title":5,"restore_guard":"clean"}})");
    Json mounted = mount("native_old");
    EXPECT_EQ(mounted["data"]["navigation"]["recoveryRequired"], true);
    EXPECT_EQ(mounted["data"]["navigation"]["title"], "Page");
    // Even once the profile is ready, the armed tab waits instead of reloading a page that may
    // have caused the crash.
    engine.makeCookieStoresReady();
    EXPECT_TRUE(engine.creations.empty()) << "a tab needing recovery gets no browser";

    Json clean = mount("native_clean", "surface_2");
    EXPECT_EQ(clean["data"]["navigation"]["recoveryRequired"], false);
    // The title 5 is not a string, so it is dropped rather than converted.
    EXPECT_EQ(clean["data"]["navigation"]["title"], "");
    // The profile was already ready, so the clean tab gets its browser as soon as it mounts.
    ASSERT_EQ(engine.creations.size(), 1u);

    // A reload is the consent that lets the saved URL load; the entry is armed again and its
    // unknown "extra" key is kept.
    EXPECT_EQ(errorOf(send("browser.reload", "native_old")), "ok");
    ASSERT_EQ(engine.creations.size(), 2u);
    EXPECT_EQ(engine.creations[1]->params.url, "https://example.com/page");
    Json entry = readSession()["native_old"];
    EXPECT_EQ(entry["restore_guard"], "armed");
    EXPECT_EQ(entry["extra"], 7) << "other keys of an entry survive";
    EXPECT_EQ(eventsOfType("browser.navigationChanged").back()["data"]["recoveryRequired"], false);
}

// This process armed the guard itself, so a second window mounting the same tab does not read it
// as left over from a crash.
TEST_F(SessionRestoreTest, ATabArmedByThisProcessIsNotFlaggedWhenRestoredAgain) {
    const std::string tabId = openTab("https://example.com/");
    EXPECT_EQ(readSession()[tabId]["restore_guard"], "armed");
    auto second = makeController("window_2");
    Json mounted = mount(*second, tabId, "surface_9");
    EXPECT_EQ(mounted["data"]["navigation"]["recoveryRequired"], false);
}

TEST_F(SessionRestoreTest, TwoWindowsOnOneScopeKeepEachOthersEntries) {
    auto second = makeController("window_2");
    const std::string mine = createTab("https://a.example/");
    const std::string theirs = createTab(*second, "https://b.example/");
    createTab("https://c.example/");
    send("browser.closeTab", mine);
    Json session = readSession();
    EXPECT_FALSE(session.contains(mine));
    EXPECT_EQ(session[theirs]["url"], "https://b.example/");
    // Two entries remain: the other window's tab and c.example.
    EXPECT_EQ(session.size(), 2u);
}

TEST_F(SessionRestoreTest, ALivePageStaysArmedWhenItsEntryWentMissing) {
    const std::string tabId = openTab("https://example.com/");
    ASSERT_EQ(readSession()[tabId]["restore_guard"], "armed");
    writeSession("{}");  // the entry is gone, the page is not
    // A title change schedules a save; advancing the loop by two seconds lets it run.
    engine.creations[0]->handlers->onTitleChange("Renamed");
    loop.advance(std::chrono::seconds(2));
    // "clean" would load the page unasked after a crash.
    EXPECT_EQ(readSession()[tabId]["restore_guard"], "armed");
    EXPECT_EQ(readSession()[tabId]["title"], "Renamed");
}

TEST_F(SessionRestoreTest, AnUnreadableFileIsMovedAsideAndTheProfileStartsAfresh) {
    // An array, cut-off JSON, an empty file, a bare string, null, and a file one byte over the
    // read limit.
    const std::string cases[] = {"[1,2,3]", "{\"truncated\":", "", "\"text\"", "null",
                                 std::string(SessionFile::kMaxBytes + 1, ' ')};
    int window = 0;
    for (const auto& content : cases) {
        writeSession(content);
        // A new controller per case, so each case reads the file afresh.
        auto controller = makeController("window_" + std::to_string(++window));
        Json mounted = mount(*controller, "native_tab");
        ASSERT_EQ(errorOf(mounted), "ok");
        EXPECT_EQ(mounted["data"]["navigation"]["url"], "about:blank");
        engine.makeCookieStoresReady();
        TabRecord* tab = controller->impl()->tab("native_tab");
        ASSERT_TRUE(tab);
        // The guard write onto the new file succeeded, so the tab can still navigate.
        EXPECT_FALSE(tab->restoreGuardFailed) << content.substr(0, 20);
        EXPECT_EQ(errorOf(send(*controller, "browser.navigate", "native_tab", Json{{"url", "https://x.example/"}})),
                  "ok");
        // Nothing is lost: the bytes are kept beside the new file.
        std::ifstream aside(sessionFile().string() + ".unreadable");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), content) << content.substr(0, 20);
        EXPECT_TRUE(readSession().contains("native_tab"));
        // Closed so that the next case starts without this tab open.
        send(*controller, "browser.closeTab", "native_tab");
    }
}

TEST_F(SessionRestoreTest, WhatIsWrittenStaysReadableWhateverThePageNamesItself) {
    const std::string tabId = openTab("https://a.example/");
    TabRecord* tab = controller->impl()->tab(tabId);
    ASSERT_TRUE(tab);
    // 9 MiB of "é" (two bytes each): cut on a character boundary, far below the read limit.
    tab->title.clear();
    // 9 × 512 × 1024 = 4718592 characters of two bytes each, so 9437184 bytes.
    for (int i = 0; i < 9 * 512 * 1024; ++i) tab->title += "\u00e9";
    // Saved directly rather than through the loop's delayed save.
    controller->impl()->saveSession();
    const Json session = readSession();
    const std::string saved = session[tabId]["title"];
    EXPECT_LE(saved.size(), SessionFile::kMaxTitleBytes);
    // An even length means the cut did not fall inside a two-byte character.
    EXPECT_EQ(saved.size() % 2, 0u);
    EXPECT_EQ(saved.substr(0, 2), "\u00e9");
}

TEST_F(SessionRestoreTest, EntriesThatDoNotRestoreGiveEmptyTabs) {
    // A non-object entry, an ftp URL, a numeric URL and a missing URL: each gives a blank tab, not
    // one needing recovery.
    writeSession(R"({"native_a":"string","native_b":{"url":"ftp://x.example/"},"native_c":{"url":7},)"
                 R"("native_d":{"title":"no url"}})");
    for (const char* tabId : {"native_a", "native_b", "native_c", "native_d"}) {
        Json navigation = mount(tabId)["data"]["navigation"];
        EXPECT_EQ(navigation["url"], "about:blank") << tabId;
        EXPECT_EQ(navigation["recoveryRequired"], false) << tabId;
    }
}

TEST_F(SessionRestoreTest, OrderlyShutdownMarksEveryArmedGuardClean) {
    const std::string first = openTab("https://a.example/");
    // A second scope, so shutdown has to clean guards in two files.
    const std::string other = createTab(*controller, "https://b.example/", "work");
    mount(*controller, other, "surface_2", "work");
    engine.makeCookieStoresReady();
    EXPECT_EQ(readSession("work")[other]["restore_guard"], "armed");
    // A tab armed in the run whose entry went away stays away.
    auto second = makeController("window_2");
    const std::string gone = createTab(*second, "https://g.example/");
    mount(*second, gone, "surface_3");
    engine.makeCookieStoresReady();
    // Closing removes the entry, and shutdown must not bring it back while cleaning.
    send(*second, "browser.closeTab", gone);

    controller.reset();
    second.reset();
    // Controllers go first; cleaning the guards happens in the runtime's shutdown, which also
    // empties its registry of armed guards.
    runtime.shutdown();
    EXPECT_EQ(readSession("work")[other],
              (Json{{"url", "https://b.example/"}, {"title", ""}, {"restore_guard", "clean"}}));
    EXPECT_FALSE(readSession().contains(gone));
    EXPECT_EQ(readSession()[first]["restore_guard"], "clean");
    EXPECT_TRUE(runtime.armedGuardRegistry().entries().empty());
}

}  // namespace
