// The update controller and its user driver between a scripted framework and a scripted
// preparation: the consent alert replaces the moment of installation, only the latest
// consent flow answers, and every refusal or failure restores the Engine and says why.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "base/VirtualEventLoop.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeUpdater.h"
#include "fakes/FakeUpdaterUserDriver.h"
#include "fakes/FakeUserDefaults.h"
#include "update/UpdateController.h"
#include "update/UpdateVersionDisplay.h"

using namespace pellora;

namespace {

using Choice = UpdaterUserDriver::Choice;
using Stage = UpdaterUserDriver::Stage;

// Expected when consent arrives while canPrepare answers false.
constexpr const char* kGenericPreparationText =
    "Could not safely prepare the local Engine for updating. The update was not installed. Please try again later.";

class UpdateControllerTest : public ::testing::Test {
protected:
    // Gives the bundle a product version, records each preparation phase change, and points the
    // controller at the fake standard driver, so tests see what the default windows were asked to
    // do.
    UpdateControllerTest() {
        bundle.info["PelloraProductVersion"] = "2026.12";
        preparation->onPhaseChange = [this](UpdatePhase phase) { phases.push_back(phase); };
        controller->standard = standard;
    }
    // Consent flows still waiting end when the controller goes; their frames are freed once
    // the loop runs their cancellation.
    ~UpdateControllerTest() override {
        controller.reset();
        loop.runUntilIdle();
    }

    // Engine hooks that only record calls; isLocalRunning reads running at call time.
    UpdateHooks hooks() {
        UpdateHooks made;
        made.isLocalRunning = [this]() -> Task<bool> { co_return running; };
        made.stop = [this]() -> Task<void> {
            calls.push_back("stop");
            co_return;
        };
        made.resume = [this]() -> Task<void> {
            calls.push_back("resume");
            co_return;
        };
        made.suspend = [this] { calls.push_back("suspend"); };
        made.release = [this] { calls.push_back("release"); };
        return made;
    }

    UpdateUserDriver& driver() { return controller->driver(); }

    // Records the framework's reply to a consent flow.
    UpdaterUserDriver::Reply recordReply() {
        // Each reply appends its choice, so a flow that is never answered leaves replies
        // unchanged.
        return [this](Choice choice) { replies.push_back(choice); };
    }

    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;
    StandardUserDefaultsScope standardDefaults{defaults};
    FakeApplication application;
    FakeAlerts alerts;
    FakeBundleInfo bundle;
    bool running = true;
    bool canPrepare = true;
    std::vector<std::string> calls;
    std::vector<UpdatePhase> phases;
    std::vector<Choice> replies;
    std::shared_ptr<FakeUpdaterUserDriver> standard = std::make_shared<FakeUpdaterUserDriver>();
    // Declared after defaults and the recorded vectors, because members are initialised in
    // declaration order and this one uses them.
    std::shared_ptr<UpdatePreparation> preparation =
        std::make_shared<UpdatePreparation>(UpdateResumeStore{defaults}, hooks());
    // The factory hands out a fresh fake updater; the last argument decides, when consent arrives,
    // whether preparation may start.
    std::shared_ptr<UpdateController> controller = std::make_shared<UpdateController>(
        UpdateController::Environment{application, alerts, bundle,
                                      [](UpdaterUserDriver&, UpdaterDelegate&) -> std::unique_ptr<Updater> {
                                          return std::make_unique<FakeUpdater>(
                                              std::make_shared<FakeUpdater::Counts>());
                                      },
                                      nullptr, [](const std::filesystem::path&) {}},
        preparation, [this] { return canPrepare; });
};

TEST_F(UpdateControllerTest, ConsentPreparesTheEngineAndAnswersInstall) {
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    const auto& alert = alerts.shown[0].alert;
    EXPECT_EQ(alert.messageText, "Ready to update Pellora");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Install and Relaunch", "Cancel"}));
    EXPECT_EQ(alert.buttonAccessibilityIds, (std::vector<std::string>{"update.consent.install", "update.consent.cancel"}));
    // The consent alert takes the place of the standard window, which was told to dismiss.
    EXPECT_EQ(standard->calls, std::vector<std::string>{"dismiss"});  // the standard window made way

    alerts.answer(0);
    loop.runUntilIdle();
    EXPECT_EQ(replies, std::vector<Choice>{Choice::install});
    // Consent suspends the Engine and then stops it.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "stop"}));
    EXPECT_TRUE(controller->updaterShouldRelaunchApplication());
    // No consent flow is left waiting.
    EXPECT_FALSE(driver().pending);
}

TEST_F(UpdateControllerTest, DecliningConsentAnswersTheDeclineValueAndStopsNothing) {
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    // Button 1 is Cancel; the framework receives dismiss as the decline value.
    alerts.answer(1);
    loop.runUntilIdle();
    EXPECT_EQ(replies, std::vector<Choice>{Choice::dismiss});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(controller->updaterShouldRelaunchApplication());
}

TEST_F(UpdateControllerTest, AnUpdateAlreadyInstallingAsksForConsentInsteadOfOfferingIt) {
    UpdateItem item{.version = "3", .displayVersion = "3.0"};
    // Stage installing is the moment of installation, so consent is asked for instead of offering
    // the update.
    driver().showUpdateFound(item, Stage::installing, recordReply());
    loop.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(standard->calls, std::vector<std::string>{"dismiss"});

    // Not yet installing: the standard window offers it.
    driver().showUpdateFound(item, Stage::notDownloaded, recordReply());
    // The standard window receives the display version, 3.0, not the version 3.
    EXPECT_EQ(standard->calls.back(), "found 3.0");
    EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(UpdateControllerTest, TwoReadyCallsInARowShowOneAlertAndTheSecondStaysUnanswered) {
    driver().showReadyToInstallAndRelaunch(recordReply());
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 1u);
    alerts.answer(1);
    loop.runUntilIdle();
    // Only the flow whose alert was answered gets a reply.
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(UpdateControllerTest, ADismissalClosesTheAlertDropsItsAnswerAndRecoversTheEngine) {
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    alerts.answer(0);  // consent: the Engine is stopped and the preparation is ready
    loop.runUntilIdle();
    ASSERT_EQ(preparation->phase, UpdatePhase::ready);
    // Cleared so that only replies from the second flow count.
    replies.clear();

    // A second flow whose alert is open when the framework dismisses the installation.
    driver().showUpdateFound({.version = "3"}, Stage::installing, recordReply());
    loop.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), 2u);
    // The dismissal comes while preparation is ready, so the Engine is resumed and released and
    // the phase returns to idle.
    driver().dismissUpdateInstallation();
    loop.runUntilIdle();
    EXPECT_EQ(driver().consentAlert, nullptr);
    EXPECT_TRUE(replies.empty());  // the alert's cancel answer belongs to nobody now
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "stop", "resume", "release"}));
    EXPECT_EQ(preparation->phase, UpdatePhase::idle);
    EXPECT_FALSE(driver().pending);
}

TEST_F(UpdateControllerTest, ConsentWhileTheShellIsBusyDeclinesAndShowsTheGenericPreparationText) {
    canPrepare = false;  // a connection switch runs
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    alerts.answer(0);
    loop.runUntilIdle();
    EXPECT_EQ(replies, std::vector<Choice>{Choice::dismiss});
    // Nothing is stopped when the shell cannot prepare; the decline goes back to the framework.
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].alert.messageText, "Couldn't complete the update");
    EXPECT_EQ(alerts.shown[1].alert.informativeText, kGenericPreparationText);
    EXPECT_EQ(alerts.shown[1].alert.buttons, std::vector<std::string>{"OK"});
}

TEST_F(UpdateControllerTest, AnUpdaterErrorRestoresTheEngineBeforeTheErrorShows) {
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    alerts.answer(0);
    loop.runUntilIdle();
    ASSERT_EQ(preparation->phase, UpdatePhase::ready);

    // Cleared so that only the error forwarded to the standard window is compared.
    standard->calls.clear();
    driver().showUpdaterError("The update could not be installed.", [] {});
    loop.runUntilIdle();
    // resume and release follow the earlier suspend and stop, undoing the preparation.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "stop", "resume", "release"}));
    EXPECT_EQ(standard->calls, std::vector<std::string>{"error The update could not be installed."});
    EXPECT_FALSE(controller->updaterShouldRelaunchApplication());
}

TEST_F(UpdateControllerTest, AFocusRequestBringsTheConsentAlertForwardWhenItShows) {
    // With no consent alert, focus goes to the standard window.
    driver().showUpdateInFocus();
    EXPECT_EQ(standard->calls, std::vector<std::string>{"focus"});
    driver().showReadyToInstallAndRelaunch(recordReply());
    loop.runUntilIdle();
    driver().showUpdateInFocus();
    // With the alert shown, the focus request brings it to the front once instead.
    EXPECT_EQ(alerts.shown[0].broughtToFront, 1);
}

// A product version trimmed of surrounding whitespace replaces the bundle's version, 1.4, both for
// the running version and for the current version given to formatUpdateVersion. An absent or blank
// product version falls back to 1.4.
TEST(UpdateVersionDisplayTest, ShowsTheProductVersionOrElseTheBundlesOwn) {
    struct Case {
        std::optional<std::string> product;
        std::string application;  // what the windows show for the running version
    };
    for (const auto& test : std::vector<Case>{{"2026.12", "2026.12"}, {" \n2026.12\t\n", "2026.12"},
                                              {std::nullopt, "1.4"}, {"", "1.4"}, {" \n ", "1.4"}}) {
        UpdateVersionDisplay display(test.product);
        EXPECT_EQ(display.formatApplicationVersion("1.4"), test.application);
        std::string current = "1.4";
        // The offered version is shown unchanged, while current is rewritten in place.
        EXPECT_EQ(display.formatUpdateVersion("2.0", current), "2.0");
        EXPECT_EQ(current, test.application);
    }
}

}  // namespace
