/*
 * Checks AppDelegate on the ShellTest fixture: launching, the terminate decision, the quit
 * confirmation, quitNow, a ready update, reopen and willTerminate. The fixture installs its
 * delegate on the fake application, and the delegate's factory stores the new controller in the
 * fixture for inspection. Tests that need a running shell call launch, which waits on the loop
 * until startup has settled. Some tests build extra delegates, so an installed delegate must be
 * swapped back before a local one is destroyed.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "shell/AppDelegate.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class AppDelegateTest : public ShellTest {
protected:
    AppDelegateTest() {
        // The engine is marked alive and ready, so a launch finds it running.
        engine.alive = engine.ready = true;
        application.setDelegate(&delegate);
    }
    // The delegate is cleared first, so the application keeps no pointer to a delegate about to be
    // destroyed.
    ~AppDelegateTest() override { application.setDelegate(nullptr); }

    void launch() {
        delegate.applicationDidFinishLaunching();
        // Launch counts as done once a window is open, startup has finished and the local engine
        // is managed.
        ASSERT_TRUE(settle([this] { return controller && !controller->windows.empty() &&
                                           !controller->startupInFlight && controller->managesLocalEngine; }));
    }

    // The last callback counts runtime shutdowns for the willTerminate test.
    AppDelegate delegate{application, [this] { return controller = makeController(); }, [this] { ++shutdowns; }};
    int shutdowns = 0;
};

TEST_F(AppDelegateTest, LaunchingCreatesTheControllerAndStartsTheShell) {
    EXPECT_FALSE(delegate.shellController);
    launch();
    EXPECT_EQ(application.activationPolicy, ActivationPolicy::regular);
    EXPECT_EQ(delegate.shellController, controller);
    EXPECT_EQ(lastLoadedURL(*controller->windows.at(0)), FakeLocalEngine::kURL);
}

TEST_F(AppDelegateTest, TerminateDecisions) {
    struct Row {
        const char* name;
        bool launched;
        bool confirmed;
        TerminateReply reply;
    };
    const Row rows[] = {
        {"confirmed before launch", false, true, TerminateReply::terminateNow},
        {"confirmed after launch", true, true, TerminateReply::terminateNow},
        {"no controller", false, false, TerminateReply::terminateCancel},
        {"quit flow asked", true, false, TerminateReply::terminateCancel},
    };
    for (const auto& row : rows) {
        // Each row builds its own delegate with no shutdown callback, and none is ever installed
        // on the application.
        AppDelegate subject{application, [this] { return makeController(); }, nullptr};
        if (row.launched) {
            subject.applicationDidFinishLaunching();
            loop.runUntilIdle();
        }
        // A confirmed quit answers terminateNow whether or not launching finished; an unconfirmed
        // one answers cancel, with or without a controller.
        subject.terminateConfirmed = row.confirmed;
        EXPECT_EQ(subject.applicationShouldTerminate(), row.reply) << row.name;
        // The controller is dropped so the next row starts from nothing.
        if (row.launched) subject.shellController.reset();
    }
}

TEST_F(AppDelegateTest, ATerminateRequestAsksFirstAndTerminatesOnlyOnceConfirmed) {
    launch();
    application.terminate();
    EXPECT_FALSE(application.terminated);  // the request itself is cancelled
    ASSERT_TRUE(settle([this] { return !alerts.shown.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(alerts.shown.back().alert.messageText, "Quit Pellora?");
    EXPECT_FALSE(delegate.terminateConfirmed);
    // Answering the first button confirms, and the delegate then asks to terminate again, which
    // now goes through; that makes two requests.
    alerts.answer(0);
    ASSERT_TRUE(settle([this] { return application.terminated; }));
    EXPECT_TRUE(delegate.terminateConfirmed);
    EXPECT_EQ(application.terminateRequests, 2);
}

TEST_F(AppDelegateTest, QuitNowNeverAsks) {
    // Before launching finished there is nothing to stop.
    delegate.quitNow();
    EXPECT_TRUE(application.terminated);
    EXPECT_TRUE(delegate.terminateConfirmed);

    AppDelegate launched{application, [this] { return controller = makeController(); }, nullptr};
    application.terminated = false;
    // A second delegate is installed so this half starts from a launch. The fixture's delegate is
    // put back at the end, so the application never points at this local after it is gone.
    application.setDelegate(&launched);
    launched.applicationDidFinishLaunching();
    ASSERT_TRUE(settle([this] { return controller && controller->managesLocalEngine && !controller->startupInFlight; }));
    launched.quitNow();
    ASSERT_TRUE(settle([this] { return application.terminated; }));
    EXPECT_TRUE(alerts.shown.empty());
    // The quit stops the local engine through its tool and shows no alert.
    EXPECT_EQ(engine.toolRuns.at(0), (std::vector<std::string>{"stop"}));
    application.setDelegate(&delegate);
}

TEST_F(AppDelegateTest, AnUpdateReadyToInstallTerminatesWithoutTheQuitFlow) {
    launch();
    controller->updatePhase = UpdatePhase::ready;
    // A ready update skips the confirmation; running the loop afterwards shows no alert was
    // queued.
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::terminateNow);
    loop.runUntilIdle();
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(AppDelegateTest, ReopenShowsTheCurrentWindowOrOpensOneAndAlwaysAnswersYes) {
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));  // before launch: nothing to do
    EXPECT_TRUE(application.windows().empty());

    launch();
    auto first = controller->windows.at(0);
    const int activations = application.activateCount;
    // With a window open, reopen only brings the app forward: one more activation, no new window.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(controller->windows, (std::vector{first}));
    EXPECT_EQ(application.activateCount, activations + 1);

    // Closing the last window does not quit, so the controller is still there for the reopen.
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    native(*first).close();
    // With no window left, reopen opens a new one, which appears only after the loop runs.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    loop.runUntilIdle();
    ASSERT_EQ(controller->windows.size(), 1u);
    EXPECT_NE(controller->windows.at(0), first);
    EXPECT_EQ(application.activateCount, activations + 2);
    EXPECT_EQ(lastLoadedURL(*controller->windows.at(0)), FakeLocalEngine::kURL);
}

TEST_F(AppDelegateTest, WillTerminateClosesEveryWindowAndShutsTheRuntimeDown) {
    launch();
    controller->openWindow(false, false);
    auto other = application.createWindow(WindowOptions{});  // not an Engine window
    other->makeKeyAndOrderFrontRegardless();
    // Two controller windows plus one other window make three.
    ASSERT_EQ(application.windows().size(), 3u);

    delegate.applicationWillTerminate();
    EXPECT_TRUE(application.windows().empty());
    EXPECT_TRUE(controller->windows.empty());
    EXPECT_EQ(shutdowns, 1);
}

}  // namespace
