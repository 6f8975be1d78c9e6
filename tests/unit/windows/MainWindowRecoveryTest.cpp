/*
 * Exercises the recovery view and its retries: the growing delay between automatic attempts, which
 * windows skip attempts, the retry button and key-window attempts, startup failures and their
 * excerpt, language changes, and what closing releases. Tests put a window into recovery by
 * failing its first load, advance the virtual loop, and read the owner's recoverTimes, which hold
 * each attempt's time in whole seconds.
 */
#include "MainWindowFixture.h"

#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

namespace pellora::testing {

using namespace std::chrono_literals;

namespace {

// Puts a window into the plain recovery view (the first Engine load failed) at time 0.
void failFirstLoad(FakeWebView& view) {
    // The failure lands while no Engine page exists, so the retrying form appears with its first
    // timer due 4 s later.
    view.fail(view.startNavigation("http://localhost:9700"), {kURLErrorDomain, -1004, "refused"});
}

}  // namespace

// The delay doubles per earlier failure from 4 s and is capped at 30 s. So 0 failures gives 4, 1
// gives 8 and 2 gives 16, while 3 or more give 30.
TEST(MainWindowRetryDelay, GrowsFrom4To30Seconds) {
    std::vector<long long> delays;
    for (int failures = 0; failures <= 5; ++failures)
        delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(MainWindow::recoveryRetryDelay(failures)).count());
    EXPECT_EQ(delays, (std::vector<long long>{4, 8, 16, 30, 30, 30}));
}

// Every attempt fails and counts, so each waits recoveryRetryDelay(failures): 0+4=4, 4+8=12,
// 12+16=28, 28+30=58, then every 30 s up to 178. The next attempt would fall at 208, past the 200
// s run, which leaves eight attempts.
TEST_F(MainWindowTest, AutomaticAttemptsFollowTheGrowingScheduleWhileEveryAttemptFails) {
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    EXPECT_EQ(recoveryTexts(*window),
              (std::vector<std::string>{"Pellora", "Temporarily unable to connect to Pellora",
                                        "Unable to connect to Pellora on this computer. Please retry.", "Retry"}));
    loop.advance(200s);
    EXPECT_EQ(owner->recoverTimes, (std::vector<long long>{4, 12, 28, 58, 88, 118, 148, 178}));
    EXPECT_EQ(window->recoveryFailures, 8);
}

// While the window is miniaturized or not visible, a firing timer only re-arms with the same 4 s
// delay. Here it fires at 4 to 20 s while miniaturized and at 24 s while invisible, so the first
// real attempt runs at 28 s and counts one failure.
TEST_F(MainWindowTest, HiddenOrMiniaturizedWindowsRearmWithoutAttemptingOrCounting) {
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    auto& native = nativeWindow(*window);
    native.miniaturize();
    loop.advance(20s);  // fires at 4, 8, 12, 16, 20: each re-arms 4 seconds
    EXPECT_TRUE(owner->recoverTimes.empty());
    EXPECT_EQ(window->recoveryFailures, 0);
    native.deminiaturize();
    native.visible = false;
    loop.advance(4s);
    EXPECT_TRUE(owner->recoverTimes.empty());
    native.visible = true;
    loop.advance(4s);
    EXPECT_EQ(owner->recoverTimes, std::vector<long long>{28});
    EXPECT_EQ(window->recoveryFailures, 1);
}

// A press starts an attempt at once and disables and retitles the button until the attempt ends,
// and becoming key meanwhile adds nothing. Becoming key afterwards runs a second attempt at 0 s.
// With two failures counted, the next automatic attempt waits delay(2) = 16 s.
TEST_F(MainWindowTest, RetryButtonAndBecomingKeyAttemptAtOnceAndOnlyOneAttemptRuns) {
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    auto* button = dynamic_cast<FakeButton*>(window->recoveryRetryButton.get());
    ASSERT_NE(button, nullptr);
    button->press();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->title(), "Reconnecting");
    window->windowDidBecomeKey();  // an attempt is already running: nothing more
    loop.runUntilIdle();
    EXPECT_EQ(owner->recoverTimes, std::vector<long long>{0});
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->title(), "Retry");
    // By now the owner holds this window as its last active one.
    EXPECT_EQ(owner->lastActive.lock(), window);

    nativeWindow(*window).becomeKey();
    loop.runUntilIdle();
    EXPECT_EQ(owner->recoverTimes.size(), 2u);
    loop.advance(15s);  // two failures: the next automatic attempt waits 16 seconds
    EXPECT_EQ(owner->recoverTimes.size(), 2u);
    loop.advance(1s);
    EXPECT_EQ(owner->recoverTimes.size(), 3u);
}

// Neither the incompatible form nor the connecting form arms a timer or attempts on becoming key,
// so only an explicit retry runs an attempt.
TEST_F(MainWindowTest, IncompatibleAndConnectingFormsDoNotRetryAutomatically) {
    auto window = makeWindow();
    window->showRecovery(true, false, false);
    EXPECT_EQ(recoveryTexts(*window)[2], "Could not connect");  // "incompat" has no built-in text
    loop.advance(120s);
    EXPECT_TRUE(owner->recoverTimes.empty());
    window->windowDidBecomeKey();
    loop.runUntilIdle();
    EXPECT_TRUE(owner->recoverTimes.empty());
    window->retryConnection();  // the button still works
    loop.runUntilIdle();
    EXPECT_EQ(owner->recoverTimes.size(), 1u);

    // The form shown here has no retry button.
    window->showRecovery(false, false, true);
    EXPECT_TRUE(window->recoveryIncompatible);  // flags stay until accepted or rebound
    EXPECT_EQ(window->recoveryRetryButton, nullptr);
}

// A startup failure replaces the recovery texts with its own title and message. A language change
// rebuilds it and keeps the message untranslated. It retries through the owner both on press and
// automatically, and a later plain failure replaces it.
TEST_F(MainWindowTest, StartupFailureNamesItsCauseUntilAnotherRecoveryReplacesIt) {
    auto window = windowLoadingEngine();
    const std::string message = "The installer exited with code 3. no disk";
    window->showStartupFailure(TextKey{TextTable::shell, 19}, message);
    EXPECT_EQ(recoveryTexts(*window), (std::vector<std::string>{"Pellora", "Couldn't set up Pellora", message, "Retry"}));

    // Rebuilt in the new language, still explaining the failure: the title is translated, the
    // failure's own description is not.
    ASSERT_TRUE(setDesktopLocale("de", defaults));
    const std::vector<std::string> failureTexts{"Pellora", localizedText(TextTable::shell, 19, "de"), message, "Retry"};
    ASSERT_NE(failureTexts[1], "Couldn't set up Pellora");
    EXPECT_EQ(recoveryTexts(*window), failureTexts);

    // Its retry asks the owner to run the startup again, by button and automatically.
    dynamic_cast<FakeButton&>(*window->recoveryRetryButton).press();
    // The press at 0 s counts one failure, so the automatic attempt follows delay(1) = 8 s later.
    loop.advance(8s);
    EXPECT_EQ(owner->recoverTimes, (std::vector<long long>{0, 8}));
    EXPECT_EQ(recoveryTexts(*window), failureTexts);

    failFirstLoad(webView(*window));  // a later plain failure has nothing to do with it
    EXPECT_EQ(recoveryTexts(*window)[1], "Temporarily unable to connect to Pellora");
}

TEST_F(MainWindowTest, StartupFailureShowsAnExcerptOfALongInstallerOutputWithoutItsProgressLines) {
    auto window = makeWindow();
    std::string output = "The installer exited with code 3. PELLORA_PROGRESS_V1:installing\n";
    for (int line = 1; line <= 20; ++line) output += "line " + std::to_string(line) + "\nPELLORA_PROGRESS_V1:components\n";
    output += std::string(300, 'x') + "\u00e9" + std::string(100, 'y') + "\n";
    window->showStartupFailure(TextKey{TextTable::shell, 19}, output);
    std::string expected = "The installer exited with code 3.\n\u2026\n";
    for (int line = 16; line <= 20; ++line) expected += "line " + std::to_string(line) + "\n";
    expected += std::string(240, 'x') + "\u2026";
    EXPECT_EQ(recoveryTexts(*window).at(2), expected);
    EXPECT_EQ(window->recoveryStartupFailure->message, output);  // kept whole
}

// One failed attempt at 4 s counts a failure. Accepting a page resets the count, removes recovery
// and cancels the timer, so nothing runs in the next 100 s.
TEST_F(MainWindowTest, AcceptedPageResetsFailuresAndStopsRetrying) {
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    loop.advance(4s);
    ASSERT_EQ(window->recoveryFailures, 1);
    auto& view = webView(*window);
    view.finish(view.startNavigation("http://localhost:9700/"));
    answerMarker(Json(true));
    EXPECT_EQ(window->recoveryFailures, 0);
    EXPECT_EQ(window->recoveryView, nullptr);
    loop.advance(100s);
    EXPECT_EQ(owner->recoverTimes.size(), 1u);
}

// A web content process crash after an accepted page clears hasEnginePage, hides the view and
// shows recovery.
TEST_F(MainWindowTest, CrashedWebProcessShowsRecovery) {
    auto window = windowLoadingEngine();
    auto& view = webView(*window);
    view.finish(view.startNavigation("http://localhost:9700/"));
    answerMarker(Json(true));
    view.crash();
    EXPECT_FALSE(window->hasEnginePage);
    EXPECT_NE(window->recoveryView, nullptr);
    EXPECT_TRUE(view.isHidden());
}

// Closing tears down both views and the page bridge, tells the owner exactly once, and cancels the
// pending 4 s timer so no attempt ever runs.
TEST_F(MainWindowTest, ClosingCancelsTheAttemptTearsDownAndTellsTheOwner) {
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    auto bridge = pageBridge;
    nativeWindow(*window).close();
    EXPECT_EQ(window->webView, nullptr);
    EXPECT_EQ(window->recoveryView, nullptr);
    EXPECT_FALSE(bridge->valid);
    ASSERT_EQ(owner->closed.size(), 1u);
    EXPECT_EQ(owner->closed[0], window);
    loop.advance(100s);
    EXPECT_TRUE(owner->recoverTimes.empty());
}

// Reloading needs an accepted page. While the view is on the Engine origin, a reload keeps the
// current URL, query included; anywhere else it loads the compact window's Engine start page.
TEST_F(MainWindowTest, ReloadOnlyWithAnEnginePageAndBackToTheEngineWhenAway) {
    auto window = makeWindow(true);
    window->showEnginePage(kEngine);
    EXPECT_FALSE(window->canReloadEnginePage());
    auto& view = webView(*window);
    view.finish(view.startNavigation(std::string(kEngine) + "/compact-chat"));
    answerMarker(Json(true));
    ASSERT_TRUE(window->canReloadEnginePage());
    view.currentURL = std::string(kEngine) + "/compact-chat?x=1";
    window->reloadEnginePage(false);
    EXPECT_EQ(view.loadedRequests.back().url, std::string(kEngine) + "/compact-chat?x=1");
    view.currentURL = "https://elsewhere.example/";
    window->reloadEnginePage(false);
    EXPECT_EQ(view.loadedRequests.back().url, std::string(kEngine) + "/compact-chat");
}

// A new window sits at x + 22 and y − 22 from the owner's current window, and the first window,
// made with no current window, is centred. Compact windows open at 460 by 720 with a 360 by 480
// minimum.
TEST_F(MainWindowTest, WindowsCascadeFromTheOwnersCurrentWindow) {
    auto first = makeWindow();
    owner->current = first;
    auto second = makeWindow();
    auto origin = nativeWindow(*first).frameOrigin();
    EXPECT_TRUE(nativeWindow(*first).centred);
    EXPECT_EQ(nativeWindow(*second).frameOrigin(), (Point{origin.x + 22, origin.y - 22}));
    auto compact = makeWindow(true);
    EXPECT_EQ(nativeWindow(*compact).options.contentSize, (Size{460, 720}));
    EXPECT_EQ(nativeWindow(*compact).options.minSize, (std::optional<Size>(Size{360, 480})));
}

}  // namespace pellora::testing

namespace pellora::testing {

// With the bundled texts, the language notification retitles the window and its button and
// rebuilds recovery in German in the retrying form, not the connecting one. The in-flight title
// and the incompatible text follow the new language too.
TEST_F(MainWindowTest, LanguageChangeRetitlesTheWindowAndRebuildsTheRecoveryViewInTheNewLanguage) {
    windowTexts = &resourceTexts;
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    ASSERT_EQ(recoveryTexts(*window)[1], "Temporarily unable to connect to Pellora");
    // The locale is stored first, then the notification the window reacts to is posted.
    defaults.setString("pellora.desktop.locale", "de");
    NotificationCenter::defaultCenter().post("PelloraConnectionLanguageDidChange");
    auto& native = nativeWindow(*window);
    EXPECT_EQ(native.title(), "Pellora - Dieser Computer");
    auto* button = dynamic_cast<FakeButton*>(native.accessory.get());
    EXPECT_EQ(button->accessibilityLabel(), localizedText(TextTable::connection, 0, "de"));
    EXPECT_FALSE(window->recoveryConnecting);
    EXPECT_EQ(recoveryTexts(*window),
              (std::vector<std::string>{"Pellora", "Vorübergehend keine Verbindung zu Pellora",
                                        "Keine Verbindung zu Pellora auf diesem Computer. Bitte versuche es erneut.",
                                        "Erneut versuchen"}));
    EXPECT_EQ(window->recoveryRetryButton->accessibilityLabel(), "Erneut versuchen");

    // An attempt in flight shows the German "retrying" title, and the incompatible form its text.
    window->retryConnection();
    EXPECT_EQ(dynamic_cast<FakeButton&>(*window->recoveryRetryButton).title(), "Verbindung wird wiederhergestellt");
    loop.runUntilIdle();
    window->showRecovery(true, false, false);
    EXPECT_EQ(recoveryTexts(*window)[2],
              "Dieses Pellora verwendet ein inkompatibles Desktop-Protokoll. Aktualisiere die App oder die Engine und "
              "versuche es dann erneut.");
}

// An attempt that throws ends like one that fails. At 1 s the task is cleared and the button
// restored, and with one failure counted the next attempt follows delay(1) = 8 s later, at 9 s.
TEST_F(MainWindowTest, AFailedRecoveryEndsLikeAnyOtherAttempt) {
    owner->recovery = []() -> Task<void> {
        co_await sleepFor(1s);
        throw std::runtime_error("recovery broke");
    };
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    window->retryConnection();
    auto& button = dynamic_cast<FakeButton&>(*window->recoveryRetryButton);
    EXPECT_EQ(button.title(), "Reconnecting");
    loop.advance(1s);
    EXPECT_FALSE(window->recoveryTask);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.title(), "Retry");
    loop.advance(8s);  // one failure: the next automatic attempt follows 8 seconds later
    EXPECT_EQ(owner->recoverTimes, (std::vector<long long>{0, 9}));
}

// The window is closed while the owner's recovery sleeps for an hour. After that every entry point
// is a no-op, and once the owner forgets the window it is freed even though its recovery has not
// finished.
TEST_F(MainWindowTest, AClosedWindowIsReleasedWhileItsRecoveryWaitsAndTouchesNothingAfterwards) {
    owner->recovery = []() -> Task<void> { co_await sleepFor(std::chrono::hours(1)); };
    auto window = windowLoadingEngine();
    failFirstLoad(webView(*window));
    window->retryConnection();
    loop.runUntilIdle();
    auto oldView = std::dynamic_pointer_cast<FakeWebView>(window->webView);
    const auto requests = oldView->loadedRequests.size();
    const auto made = webViews.made.size();
    nativeWindow(*window).close();

    // Every operation of the closed window is a no-op: no web view is touched or rebuilt.
    window->loadConnection(std::nullopt, kEngine, true, false);
    window->showWindow();
    window->showSplash();
    window->pushStartupSnapshot();
    window->showEnginePage("http://localhost:9811");
    window->showRecovery(false, false, false);
    window->reloadEnginePage(false);
    window->attemptRecovery();
    window->webContentProcessDidTerminate();
    window->connectionLanguageChanged();
    EXPECT_EQ(window->webView, nullptr);
    EXPECT_EQ(window->recoveryView, nullptr);
    EXPECT_EQ(webViews.made.size(), made);
    EXPECT_EQ(oldView->loadedRequests.size(), requests);
    EXPECT_EQ(owner->recoverTimes.size(), 1u);

    std::weak_ptr<MainWindow> closed = window;
    // Drops the owner's record of the closed window, so the test's pointer is the last one to
    // release.
    owner->closed.clear();
    window.reset();
    EXPECT_TRUE(closed.expired());
    // Lets the hour-long recovery end after the window is gone; it must not touch the freed
    // window.
    loop.advance(std::chrono::hours(2));
}

}  // namespace pellora::testing
