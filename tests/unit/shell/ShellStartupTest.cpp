// The local Engine's startup at launch: first installation and upgrade from the payload,
// their failures, the resume after an application update, the legacy migration, progress
// lines moving the splash, and a startup requested while one runs.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

// The defaults key that makes a launch resume the local Engine after an application update. The
// tests set it before a controller starts and expect it cleared once a resume has run.
constexpr const char* kResumeKey = "pellora.update.resumeLocalEngine";

// Each test gets a fresh controller whose Engine answers as ready. The fixture also records the
// splash presentation at the moment each external program is launched, keyed by executable path,
// so tests can check the phase shown for unpacking, installing and starting the Engine.
class ShellStartupTest : public ShellTest {
protected:
    ShellStartupTest() {
        controller = makeController();
        engine.ready = true;
        // What the splash shows when each program starts: the payload's unpacking, its
        // installer, and the Engine tool's start.
        auto answer = engine.launcher->respond;
        // Wraps the existing responder instead of replacing it, so every launch still gets its
        // usual answer. A launch is recorded only while a presentation exists, and a second launch
        // of the same executable overwrites the earlier entry.
        engine.launcher->respond = [this, answer](const LaunchSpec& spec) {
            if (controller->startupPresentation) seen[spec.executable] = *controller->startupPresentation;
            return answer(spec);
        };
    }

    // Returns a copy of the presentation seen when that exact path launched, or nullopt if it
    // never launched under a splash.
    std::optional<StartupPresentation> seenAt(const std::string& executable) const {
        auto found = seen.find(executable);
        return found == seen.end() ? std::nullopt : std::optional(found->second);
    }
    std::string installerPath() const { return "/pellora-engine/install.sh"; }
    // The installer runs from a staging directory whose prefix varies, so it is matched by path
    // suffix rather than by exact key. The first match in map order wins.
    std::optional<StartupPresentation> seenByInstaller() const {
        for (const auto& [executable, presentation] : seen) {
            if (executable.ends_with(installerPath())) return presentation;
        }
        return std::nullopt;
    }
    // The Engine tool inside the installation; its launch is the point where the starting phase is
    // checked.
    std::string tool() const { return (engine.installDir / "bin" / "pellora").string(); }
    // Startup compares this file with the payload's version. The payload version means no sync is
    // needed, and an older value such as 1.9.0 leads to an upgrade.
    void setInstalledVersion(const std::string& version) { std::ofstream(engine.installDir / "VERSION") << version; }
    // True only when the staging directory under the Engine home exists and still holds entries.
    // Tests expect it false after both success and failure, so staging is removed either way.
    bool stagingLeft() const {
        std::error_code error;
        return std::filesystem::exists(engine.home / "tmp", error) && !std::filesystem::is_empty(engine.home / "tmp");
    }

    // The installed, stopped Engine every test begins with.
    void restoreEngine() {
        std::filesystem::create_directories(engine.installDir / "bin");
        std::ofstream(engine.installDir / "bin" / "pellora") << "#!/bin/sh\n";
        std::ofstream(engine.installDir / ".env") << "PORT=9811\n";
        setInstalledVersion(FakeLocalEngine::kPayloadVersion);
        // Resets the two manager flags that some cases change, so the next controller meets the
        // manager as a fresh launch would.
        engine.manager->_installDirProbed = false;
        engine.manager->startInFlight = false;
        engine.startScript = {};
        engine.alive = false;
        engine.ready = true;
    }

    // Filled by the launch wrapper above and read through seenAt and seenByInstaller.
    std::map<std::string, StartupPresentation> seen;
};

TEST_F(ShellStartupTest, FirstLaunchInstallsThePayloadShowsItsPhasesAndOpensTheEngine) {
    // No installation directory makes this a first installation rather than an upgrade.
    std::filesystem::remove_all(engine.installDir);
    // Three installer progress lines. The checks at the Engine's start show that the
    // componentWarning flag set by the second line survives the later phase change.
    engine.installerOutput = "PELLORA_PROGRESS_V1:installing\nPELLORA_PROGRESS_V1:componentWarning\n"
                             "PELLORA_PROGRESS_V1:initializing\n";
    ASSERT_TRUE(runToEnd(controller->runStartup()));

    const auto dir = engine.installDir.string();
    EXPECT_TRUE(log.contains("[shell] First-install at " + dir + " \u2014 bundled engine 2.0.0."));
    EXPECT_TRUE(log.contains("[engine-sync] install.sh (firstInstall) completed for " + dir));
    EXPECT_TRUE(log.contains("[shell] Engine sync (firstInstall) succeeded."));
    // A first install passes only --no-launchd and --dir, without the --upgrade and --_tmp
    // arguments the upgrade test expects.
    EXPECT_EQ(engine.installerRuns, (std::vector<std::vector<std::string>>{{"--no-launchd", "--dir", dir}}));
    ASSERT_EQ(engine.launcher->launchesOf(toolpaths::kTar).size(), 1u);
    EXPECT_EQ(engine.launcher->launchesOf(toolpaths::kTar)[0].environment->at("PELLORA_SPLASH_PROGRESS"), "1");

    // ASSERT stops the test here if any of the three programs ran without a splash, before the
    // dereferences below.
    ASSERT_TRUE(seenAt(toolpaths::kTar) && seenByInstaller() && seenAt(tool()));
    EXPECT_EQ(seenAt(toolpaths::kTar)->mode, StartupPresentation::Mode::firstInstall);
    EXPECT_EQ(seenAt(toolpaths::kTar)->phase, StartupPhase::unpacking);
    EXPECT_EQ(seenByInstaller()->phase, StartupPhase::installing);
    // The installer's own lines moved the splash before the Engine started.
    const auto starting = *seenAt(tool());
    EXPECT_EQ(starting.mode, StartupPresentation::Mode::firstInstall);
    EXPECT_EQ(starting.phase, StartupPhase::starting);
    EXPECT_TRUE(starting.componentWarning);
    EXPECT_FALSE(starting.updateFailed);

    // After success the shell reports a single running status, loads the Engine's URL, clears the
    // in-flight flag and the presentation, and leaves no staging behind.
    EXPECT_EQ(statuses, (std::vector{ShellStatus::running}));
    EXPECT_EQ(lastLoadedURL(*controller->windows.at(0)), FakeLocalEngine::kURL);
    EXPECT_FALSE(controller->startupInFlight);
    EXPECT_FALSE(controller->startupPresentation);
    EXPECT_FALSE(stagingLeft());
}

TEST_F(ShellStartupTest, AnOlderInstallationIsUpgradedInPlace) {
    setInstalledVersion("1.9.0");
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    const auto dir = engine.installDir.string();
    EXPECT_TRUE(log.contains("[shell] Engine version mismatch at " + dir + " \u2014 syncing to 2.0.0."));
    EXPECT_TRUE(log.contains("[shell] Engine sync (upgrade) succeeded."));
    ASSERT_EQ(engine.installerRuns.size(), 1u);
    const auto& arguments = engine.installerRuns[0];
    // Six arguments: four fixed ones, then --_tmp and an extraction directory. That directory's
    // path varies, so only its /extracted suffix is checked.
    ASSERT_EQ(arguments.size(), 6u);
    EXPECT_EQ(std::vector(arguments.begin(), arguments.begin() + 4),
              (std::vector<std::string>{"--no-launchd", "--upgrade", "--dir", dir}));
    EXPECT_EQ(arguments[4], "--_tmp");
    EXPECT_TRUE(arguments[5].ends_with("/extracted"));
    EXPECT_EQ(seenAt(tool())->mode, StartupPresentation::Mode::upgrade);
    EXPECT_EQ(statuses, (std::vector{ShellStatus::running}));
    EXPECT_EQ(lastLoadedURL(*controller->windows.at(0)), FakeLocalEngine::kURL);
}

TEST_F(ShellStartupTest, AFailedUpgradeWarnsThenStartsTheOldInstallation) {
    setInstalledVersion("1.9.0");
    // Exit code 3 with output that includes a progress line, to show how a failed upgrade reports
    // the installer's whole output.
    engine.installerStatus = 3;
    engine.installerOutput = "PELLORA_PROGRESS_V1:backup\nrolling back\n";
    ASSERT_TRUE(runToEnd(controller->runStartup()));

    // The log joins the exit message with the installer's complete output, raw progress line
    // included.
    EXPECT_TRUE(log.contains("[shell] Engine sync (upgrade) failed: The installer exited with code 3. "
                             "PELLORA_PROGRESS_V1:backup\nrolling back\n"));
    // Error comes first, then running, because the old 1.9.0 installation is still started; its
    // splash carries updateFailed.
    EXPECT_EQ(statuses, (std::vector{ShellStatus::error, ShellStatus::running}));
    const auto starting = *seenAt(tool());
    EXPECT_TRUE(starting.updateFailed);
    EXPECT_EQ(starting.phase, StartupPhase::starting);
    EXPECT_EQ(lastLoadedURL(*controller->windows.at(0)), FakeLocalEngine::kURL);
    EXPECT_FALSE(stagingLeft());
}

TEST_F(ShellStartupTest, FailedInstallationsEndInTheRecoveryView) {
    struct Case {
        const char* installed;  // nullptr: nothing installed
        bool installerRemovesInstallation;
        const char* log;
        std::vector<std::string> shown;  // the recovery view's title and message
    };
    // A failed first install shows the setup title with the installer's message. A failed upgrade
    // whose installer also deleted the installation shows the connect title and the reinstall
    // message, since nothing remains to start.
    const Case cases[] = {
        {nullptr, false, "[shell] Engine sync (firstInstall) failed: The installer exited with code 3. no disk",
         {"Couldn't set up Pellora", "The installer exited with code 3. no disk"}},
        {"1.9.0", true, "[shell] Engine sync (upgrade) failed: The installer exited with code 3. no disk",
         {"Could not connect", "The update failed and no usable installation was found. Please reinstall Pellora."}},
    };
    for (const auto& c : cases) {
        // Each case rebuilds the controller, the status list and the install directory from
        // nothing, so cases do not see each other's files.
        controller = makeController();
        statuses.clear();
        std::filesystem::remove_all(engine.installDir);
        engine.manager->_installDirProbed = false;
        if (c.installed) {
            std::filesystem::create_directories(engine.installDir / "bin");
            std::ofstream(engine.installDir / "bin" / "pellora") << "#!/bin/sh\n";
            setInstalledVersion(c.installed);
        }
        engine.installerStatus = 3;
        engine.installerOutput = "no disk";
        // The responder is wrapped only for the case where the installer deletes the installation.
        // It is restored after the run, so the next case launches normally.
        auto answer = engine.launcher->respond;
        if (c.installerRemovesInstallation) {
            engine.launcher->respond = [&, answer](const LaunchSpec& spec) {
                if (spec.executable.ends_with(installerPath())) std::filesystem::remove_all(engine.installDir);
                return answer(spec);
            };
        }
        ASSERT_TRUE(runToEnd(controller->runStartup()));
        engine.launcher->respond = answer;

        EXPECT_TRUE(log.contains(c.log)) << c.log;
        EXPECT_EQ(statuses, (std::vector{ShellStatus::error})) << c.log;
        ASSERT_TRUE(controller->windows.at(0)->recoveryView) << c.log;
        const auto texts = visibleTexts(*controller->windows.at(0)->recoveryView);
        // Skips the view's first visible text; the next two are compared as title and message.
        EXPECT_EQ(std::vector(texts.begin() + 1, texts.begin() + 3), c.shown) << c.log;
        // In both cases the Engine tool never runs and the controller does not take over a local
        // Engine.
        EXPECT_FALSE(controller->managesLocalEngine) << c.log;
        EXPECT_TRUE(engine.toolRuns.empty()) << c.log;
        EXPECT_FALSE(controller->startupInFlight);
        EXPECT_FALSE(stagingLeft());
    }
}

TEST_F(ShellStartupTest, RetryingAFailedFirstInstallationRunsTheInstallerAgain) {
    std::filesystem::remove_all(engine.installDir);
    engine.installerStatus = 3;
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    auto window = controller->windows.at(0);
    ASSERT_TRUE(window->recoveryRetryButton);

    // With a zero exit status, the second run through the recovery button succeeds.
    engine.installerStatus = 0;
    dynamic_cast<FakeButton&>(*window->recoveryRetryButton).press();
    // Waits until the recovery task has ended and the installer has run twice, so the checks below
    // see the finished retry.
    ASSERT_TRUE(settle([&] { return !window->recoveryTask && engine.installerRuns.size() == 2; }));
    EXPECT_TRUE(log.contains("[shell] Engine sync (firstInstall) succeeded."));
    EXPECT_EQ(lastLoadedURL(*window), FakeLocalEngine::kURL);
    // Statuses accumulate across both attempts: error from the first run, running after the retry.
    EXPECT_EQ(statuses, (std::vector{ShellStatus::error, ShellStatus::running}));
}

TEST_F(ShellStartupTest, WithoutAPayloadVersionNothingIsInstalledAndTheStartSaysWhy) {
    std::filesystem::remove_all(engine.installDir);
    // A payload version of only whitespace counts as none. Nothing is installed, and with no
    // installation the start fails with the setup message.
    std::ofstream(engine.payloadDir / "engine-payload-version.txt", std::ios::trunc) << " \n";
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    EXPECT_TRUE(engine.installerRuns.empty());
    EXPECT_TRUE(log.contains("[shell] Failed to start engine: No Pellora installation detected. Run Setup first."));
    EXPECT_EQ(statuses, (std::vector{ShellStatus::error}));
    ASSERT_TRUE(controller->windows.at(0)->recoveryView);
    const auto texts = visibleTexts(*controller->windows.at(0)->recoveryView);
    EXPECT_EQ(std::vector(texts.begin() + 1, texts.begin() + 3),
              (std::vector<std::string>{"Couldn't start Pellora", "No Pellora installation detected. Run Setup first."}));
}

TEST_F(ShellStartupTest, FailuresWithOnlyARemoteWindowComeAsSheetsWithTheirTitles) {
    // With only a remote window open, the failure appears as an alert carrying the same title and
    // message the recovery view would show.
    addConnection("lab", true);
    controller->openWindow(false, false);
    std::filesystem::remove_all(engine.installDir);
    engine.installerStatus = 3;
    engine.installerOutput = "no disk";
    // Calls startLocalEngine directly rather than runStartup, since the window already exists.
    ASSERT_TRUE(runToEnd(controller->startLocalEngine()));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Couldn't set up Pellora");
    EXPECT_EQ(alerts.shown[0].alert.informativeText, "The installer exited with code 3. no disk");
}

TEST_F(ShellStartupTest, ProgressLinesMoveThePresentationOnlyWhileAStartupRuns) {
    auto window = controller->openWindow(false, false);
    // Mode firstInstall, phase preparing, since = 100, both flags off.
    const StartupPresentation initial{StartupPresentation::Mode::firstInstall, StartupPhase::preparing, 100, false,
                                      false, ""};
    // Each step gives a line, the phase expected after it, whether since moves to the current wall
    // clock, and the componentWarning value expected after it.
    struct Step {
        std::string line;
        StartupPhase phase;
        bool renewsSince;
        bool componentWarning;
    };
    // componentWarning stays set once seen. Unknown tokens and lines without the prefix change
    // nothing, and only a phase change renews since.
    const Step steps[] = {
        {"PELLORA_PROGRESS_V1:preparing", StartupPhase::preparing, false, false},  // same phase keeps since
        {"PELLORA_PROGRESS_V1:installing", StartupPhase::installing, true, false},
        {"PELLORA_PROGRESS_V1:componentWarning", StartupPhase::installing, false, true},
        {"PELLORA_PROGRESS_V1:teleporting", StartupPhase::installing, false, true},  // unknown token
        {"installing", StartupPhase::installing, false, true},                       // no prefix
        {"PELLORA_PROGRESS_V1:components", StartupPhase::components, true, true},
    };
    // handleProgressLine acts only while startupInFlight is set, so the flag is forced on for the
    // steps.
    controller->startupInFlight = true;
    controller->setStartupPresentation(initial);
    double since = initial.since;
    for (const auto& step : steps) {
        // Two seconds per step make a renewed since differ from the previous value, so a renewal
        // that should not happen is caught.
        loop.advance(2s);
        window->startupSnapshot = {};
        controller->handleProgressLine(step.line);
        if (step.renewsSince) since = loop.wallClock();
        const auto& now = *controller->startupPresentation;
        EXPECT_EQ(now.phase, step.phase) << step.line;
        EXPECT_EQ(now.since, since) << step.line;
        EXPECT_EQ(now.componentWarning, step.componentWarning) << step.line;
        // Every line pushes the presentation to the windows again, changed or not.
        EXPECT_EQ(window->startupSnapshot, makeSnapshot(now, "en")) << step.line;
    }

    const auto before = *controller->startupPresentation;
    // With startupInFlight off, even a valid phase line leaves the presentation unchanged.
    controller->startupInFlight = false;
    controller->handleProgressLine("PELLORA_PROGRESS_V1:starting");
    EXPECT_EQ(*controller->startupPresentation, before);
}

TEST_F(ShellStartupTest, AStartupRequestedWhileOneRunsDoesNothing) {
    engine.queue->hold = true;  // the first startup waits on its liveness check
    auto first = std::make_shared<bool>(false);
    // The first startup runs as a spawned coroutine so the test can act while it is held. The
    // shared pointers keep the controller and the done flag alive in the coroutine frame.
    spawn([](std::shared_ptr<ShellController> shell, std::shared_ptr<bool> done) -> Task<void> {
        co_await shell->startLocalEngine();
        *done = true;
    }(controller, first));
    loop.runUntilIdle();
    ASSERT_TRUE(controller->startupInFlight);
    // Counts taken while the first startup waits; the second request must add no launch and no
    // queued work.
    const auto launches = engine.launcher->launches.size();
    const auto pending = engine.queue->pending.size();

    ASSERT_TRUE(runToEnd(controller->startLocalEngine()));
    EXPECT_EQ(engine.launcher->launches.size(), launches);
    EXPECT_EQ(engine.queue->pending.size(), pending);
    // The second request also leaves the flag alone, so the first startup still owns it.
    EXPECT_TRUE(controller->startupInFlight);

    // Once released, the first startup finishes with a single start of the tool.
    engine.queue->release();
    ASSERT_TRUE(settle([&] { return *first; }));
    EXPECT_EQ(engine.toolRuns, (std::vector<std::vector<std::string>>{{"start"}}));
    EXPECT_FALSE(controller->startupInFlight);
}

// --- Resuming after an application update ------------------------------------------------

TEST_F(ShellStartupTest, LaunchPathsByFirstWindowAndResumeFlag) {
    // One combination per run: whether the first window is remote, and whether the resume flag is
    // set.
    struct Case {
        bool remote;
        bool flag;
    };
    // All four combinations run against a fresh controller.
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.remote ? "remote" : "local") + (c.flag ? " with flag" : " without flag"));
        // Iterates over a copy, since closing a window may change the controller's list.
        for (const auto& window : std::vector(controller->windows)) native(*window).close();
        engine.alive = false;
        engine.toolRuns.clear();
        // Clears any default connection from an earlier case, so only this case's connection makes
        // the first window remote.
        connections.state().defaultID.reset();
        if (c.remote) addConnection("office", true);
        if (c.flag) defaults.setBool(kResumeKey, true);
        int handshakes = 0;
        // Counts handshakes; a remote first window is expected to make exactly one.
        handshake = [&handshakes](const std::string&) -> Task<DesktopHandshake> {
            ++handshakes;
            co_return DesktopHandshake{};
        };
        controller = makeController();

        ASSERT_TRUE(runToEnd(controller->runStartup()));
        // The Engine starts exactly once: in the resume, or in the local startup.
        const bool engineStarted = c.flag || !c.remote;
        EXPECT_EQ(engine.toolRuns.size(), engineStarted ? 1u : 0u);
        EXPECT_EQ(controller->managesLocalEngine, engineStarted);
        EXPECT_EQ(handshakes, c.remote ? 1 : 0);
        EXPECT_TRUE(controller->updateResumeChecked);
        // The flag is absent after every combination, including those that never set it.
        EXPECT_FALSE(defaults.boolForKey(kResumeKey).has_value());  // cleared after a resume
        EXPECT_TRUE(lastLoadedURL(*controller->windows.at(0))
                        .starts_with(c.remote ? "https://office.example" : FakeLocalEngine::kURL));
        EXPECT_FALSE(controller->startupInFlight);
        EXPECT_FALSE(controller->startupPresentation);
        EXPECT_TRUE(alerts.shown.empty());
    }
}

TEST_F(ShellStartupTest, TheResumeFlagIsExaminedOncePerProcess) {
    // This first startup examines the flag while it is unset and records that check in
    // updateResumeChecked.
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    EXPECT_TRUE(controller->updateResumeChecked);
    // Set later (as a prepared update would): no startup of this process resumes.
    defaults.setBool(kResumeKey, true);
    engine.alive = false;
    // With the Engine dead and managesLocalEngine forced off, startLocalEngine starts it a second
    // time. The flag staying set and no stop request show that the resume path was skipped.
    controller->managesLocalEngine = false;
    ASSERT_TRUE(runToEnd(controller->startLocalEngine()));
    EXPECT_EQ(engine.toolRuns.size(), 2u);
    EXPECT_EQ(defaults.boolForKey(kResumeKey), true);
    EXPECT_FALSE(engine.manager->lifecycleStopRequested);
}

TEST_F(ShellStartupTest, AFailedResumeKeepsTheFlagAndStopsAutomaticStarts) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string message;
    };
    // Four ways a resume can fail, each with the informative text its alert must carry.
    const Case cases[] = {
        {"no installation", [&] { std::filesystem::remove_all(engine.installDir); },
         localizedText(TextMessage::updateFailedNoInstallation)},
        {"start fails",
         [&] {
             engine.startScript.status = 1;
             engine.startScript.standardError = "port taken";
         },
         "CLI exited with code 1. port taken"},
        {"never ready", [&] { engine.ready = false; }, localizedText(TextTable::shell, 23)},
        {"a start in progress",
         [&] { engine.manager->startInFlight = true; }, "A local Engine start is still in progress."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a remote first window and the flag set. The case's arrangement runs before
        // the controller is built, so startup sees it.
        addConnection("office", true);
        defaults.setBool(kResumeKey, true);
        engine.manager->lifecycleStopRequested = false;
        c.arrange();
        controller = makeController();
        alerts.shown.clear();

        // The only window is remote: the failure comes as a sheet, then the window connects.
        ASSERT_TRUE(runToEnd(controller->runStartup()));
        ASSERT_FALSE(alerts.shown.empty());
        EXPECT_EQ(alerts.shown[0].alert.messageText, "Couldn't complete the update");
        EXPECT_EQ(alerts.shown[0].alert.informativeText, c.message);
        // A failed resume leaves the flag set.
        EXPECT_EQ(defaults.boolForKey(kResumeKey), true);
        EXPECT_FALSE(controller->startupInFlight);
        // Checked for every case except "no installation". The next test shows that this request
        // blocks later starts.
        if (c.name != "no installation") EXPECT_TRUE(engine.manager->lifecycleStopRequested);

        for (const auto& window : std::vector(controller->windows)) native(*window).close();
        // Closes the windows and reinstalls a stopped Engine, so the next case starts from the
        // fixture's usual state.
        restoreEngine();
    }
}

TEST_F(ShellStartupTest, ARecoveryAfterAFailedResumeSaysAtOnceThatTheEngineCannotRestart) {
    defaults.setBool(kResumeKey, true);
    engine.startScript.status = 1;
    engine.startScript.standardError = "port taken";
    // With no remote connection, the first window is local, so the failed resume ends in the
    // recovery view rather than a sheet.
    engine.ready = false;  // nothing listens
    ASSERT_TRUE(runToEnd(controller->runStartup()));
    auto window = controller->windows.at(0);
    ASSERT_TRUE(window->recoveryView);
    ASSERT_TRUE(engine.manager->lifecycleStopRequested);

    // Recovery returns in under a second of loop time and keeps toolRuns at one. It reports the
    // update failure at once, without attempting another start or waiting for readiness.
    const auto began = loop.uptime();
    ASSERT_TRUE(runToEnd(controller->recoverWindow(window)));
    EXPECT_LT(loop.uptime() - began, 1s);
    EXPECT_EQ(engine.toolRuns.size(), 1u);  // no start may follow the failed resume
    ASSERT_TRUE(window->recoveryView);
    const auto texts = visibleTexts(*window->recoveryView);
    EXPECT_EQ(std::vector(texts.begin() + 1, texts.begin() + 3),
              (std::vector<std::string>{"Couldn't complete the update", localizedText(TextTable::shell, 23)}));
    EXPECT_EQ(statuses.back(), ShellStatus::error);
    EXPECT_FALSE(controller->startupInFlight);
}

}  // namespace
