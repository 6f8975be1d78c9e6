/*
 * Drives UninstallCoordinator through its uninstall flow on a virtual event loop whose time the
 * tests advance by hand, with fakes for the Engine, the alerts, the processes and the
 * administrator prompt. The fixture builds a real temporary layout with a bundle and its
 * finalizer, an installation, a terminal link, a launch agent and desktop files. Every fake port
 * appends a line to calls, so tests can compare the exact order of steps. A run starts with
 * requestUninstall and waits on a confirmation alert, which confirm answers. settle then steps
 * time until the run ends, finishes the application or shows a second, failure alert.
 * Parameterised suites cover both checkbox states and one failing step per row.
 */
#include "uninstall/UninstallCoordinator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/VirtualEventLoop.h"
#include "engine/LifecycleFailure.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWorkQueue.h"
#include "texts/LocalizedText.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Looks up a shell-table entry in English, so expectations follow whatever the table holds instead
// of repeating its texts.
std::string shellText(std::size_t entry) { return localizedText(TextTable::shell, entry, "en"); }

// Joins with single spaces and no leading space: {"-f", "--"} gives "-f --", so recorded commands
// read like shell lines.
std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// A bundle with its finalizer, an installation whose tool "/usr/local/bin/pellora" links
// to, an old launch agent, a launcher entry, and fakes for the Engine, the status item and
// the processes. `calls` records what the flow did, in order.
class UninstallCoordinatorTest : public ::testing::Test {
public:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;  // the desktop language of the texts: English
    StandardUserDefaultsScope defaultsScope{defaults};
    TemporaryDirectory temp;
    FakeAlerts alerts;
    // Shared because the same fake serves both ordinary launches and the administrator port.
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    fs::path bundle = makeBundle(temp.path() / "Applications");
    fs::path home = temp.path() / "home";
    fs::path installDir = home / "pellora";
    // The terminal link lives inside the temporary tree, not in the system's own bin folder.
    fs::path link = temp.path() / "usr/local/bin/pellora";
    fs::path agent = home / "Library/LaunchAgents/com.pellora-scheduler.plist";
    fs::path desktopEntry = home / ".local/share/applications/com.pellora.shell.desktop";

    // What the fakes do.
    bool installed = true;
    // When false, waitUntilStopped reports that the Engine kept running.
    bool engineStops = true;
    // Exit status of every pkexec launch; a failure row uses 126 for a dismissed prompt.
    int pkexecStatus = 0;
    // When set, runCLI throws this error instead of returning.
    std::optional<Error> cliFails;
    // When false, the fake finalizer never writes its ready file, so the coordinator's wait for it
    // runs out.
    bool finalizerWritesReady = true;

    // Each fake port appends one line here, in the order the flow calls it.
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
    std::optional<std::string> tooltip;
    std::vector<LaunchSpec> finalizerLaunches;
    // The failure test rebuilds this after its arrange step, because ports() copies values such as
    // bundlePath, while its lambdas read the flags through this at call time.
    std::unique_ptr<UninstallCoordinator> coordinator;

    void SetUp() override {
        writeFile(bundle / UninstallCoordinator::kFinalizerInBundle, "#!/bin/sh\n");
        // The finalizer has to exist and be executable by its owner; one failure row deletes it.
        fs::permissions(bundle / UninstallCoordinator::kFinalizerInBundle, fs::perms::owner_all);
        writeFile(installDir / "bin/pellora", "#!/bin/sh\n");
        fs::create_directories(link.parent_path());
        // A relative target with a detour through bin/..: from usr/local/bin it climbs three
        // levels to the temporary root, then reaches home/pellora/bin/pellora. The link therefore
        // points into installDir only once its .. parts are resolved.
        fs::create_directory_symlink("../../../home/pellora/bin/../bin/pellora", link);
        writeFile(agent, "<plist/>");
        writeFile(desktopEntry, "[Desktop Entry]\n");
        // The coordinator makes its work directory here, and workDir finds it as the only entry.
        fs::create_directories(temp.path() / "tmp");
        // Installed before the coordinator exists, so every launch, including the administrator's,
        // goes through respond.
        launcher->respond = [this](const LaunchSpec& spec) { return respond(spec); };
        coordinator = std::make_unique<UninstallCoordinator>(ports());
    }

    // A run still waiting (for an answer, say) unwinds once the loop runs its cancellation.
    void TearDown() override {
        coordinator.reset();
        loop.runUntilIdle();
    }

    // Scripts each launch by its executable. pkexec runs record their arguments and exit with
    // pkexecStatus. launchctl always fails to launch. Anything else is taken to be the copied
    // finalizer.
    FakeProcessLauncher::Script respond(const LaunchSpec& spec) {
        FakeProcessLauncher::Script script;
        if (spec.executable == "/usr/bin/pkexec") {
            calls.push_back("pkexec " + joined(spec.arguments));
            script.status = pkexecStatus;
        } else if (spec.executable == "/bin/launchctl") {
            calls.push_back("launchctl " + joined(spec.arguments));
            // The confirmed flow still ends with the agent file gone, so this launch error does
            // not stop the run.
            script.launchError = Error("Pellora.Launch", 2, "No such file or directory");
        } else {
            finalizerLaunches.push_back(spec);
            // Writes ready into the finalizer's own folder, the work directory, which is the
            // signal the never-ready row withholds.
            if (finalizerWritesReady) writeFile(fs::path(spec.executable).parent_path() / "ready", "ready");
            // It runs until signalled; the timeout test expects SIGTERM sent to pid 4242.
            script.runsUntilKilled = true;
            script.pid = 4242;
        }
        return script;
    }

    UninstallCoordinator::Ports ports() {
        UninstallCoordinator::Ports made;
        made.alerts = &alerts;
        made.activateApplication = [] {};
        made.installDir = [this]() -> std::optional<fs::path> {
            if (!installed) return std::nullopt;
            return installDir;
        };
        made.stopEngine = [this]() -> Task<void> {
            calls.push_back("stop");
            co_return;
        };
        made.waitUntilStopped = [this](double timeout) -> Task<bool> {
            // The timeout is cut to whole seconds, so the flow's wait is recorded as
            // waitUntilStopped 8.
            calls.push_back("waitUntilStopped " + std::to_string(static_cast<int>(timeout)));
            co_return engineStops;
        };
        made.restartEngine = [this]() -> Task<void> {
            calls.push_back("restart");
            co_return;
        };
        made.runCLI = [this](std::vector<std::string> arguments) -> Task<void> {
            calls.push_back("cli " + joined(arguments));
            if (cliFails) throw *cliFails;
            co_return;
        };
        made.unregisterLoginItem = [this]() -> Task<void> {
            calls.push_back("unregisterLoginItem");
            co_return;
        };
        made.showStatus = [this](UninstallCoordinator::StatusDisplay status) {
            using Display = UninstallCoordinator::StatusDisplay;
            // Any value other than starting or running is recorded as notResponding.
            statuses.push_back(status == Display::starting  ? "starting"
                               : status == Display::running ? "running"
                                                            : "notResponding");
        };
        made.setTooltipOverride = [this](std::optional<std::string> text) { tooltip = std::move(text); };
        made.finishApplication = [this] { calls.push_back("finish"); };
        // The request records this language, de, while the alert texts stay English through the
        // fake defaults.
        made.desktopLanguage = [] { return std::string("de"); };
        made.launcher = launcher;
        // Administrator commands run through the same fake launcher, with the helper path respond
        // matches as pkexec.
        made.administrator = {launcher, std::make_shared<FakeWorkQueue>(), "/usr/bin/pkexec"};
        made.bundlePath = bundle;
        made.home = home;
        made.temporaryDirectory = temp.path() / "tmp";
        made.terminalLink = link;
        // The icon file is never created, yet the successful runs still finish, so an already
        // missing desktop file does not fail the flow.
        made.desktopFiles = {desktopEntry, home / ".local/share/icons/hicolor/48x48/apps/com.pellora.shell.png"};
        // 777 is the process id the confirmed test expects in the finalizer's request.
        made.processId = 777;
        return made;
    }

    // Starts a run and answers the confirmation.
    void confirm(bool deleteData = false) {
        // An ASSERT in a void helper returns only from the helper; the calling test goes on after
        // a failure here.
        ASSERT_TRUE(coordinator->requestUninstall());
        loop.runUntilIdle();
        ASSERT_EQ(alerts.shown.size(), 1u);
        // Button 0 confirms, and the second argument sets the checkbox before answering.
        alerts.answer(0, deleteData);
    }

    // Runs the flow (in 50 ms steps of virtual time) until it finished or shows a failure.
    void settle() {
        // 400 steps of 50 ms give 20 seconds of virtual time, more than the 8 second Engine wait
        // plus the roughly 5 second finalizer wait.
        for (int step = 0; step < 400; ++step) {
            loop.runUntilIdle();
            // The confirmation is the first alert, so a second one can only be the failure alert.
            const bool failureShown = alerts.shown.size() > 1;
            if (failureShown || !coordinator->inFlight || hasCall("finish")) return;
            loop.advance(50ms);
        }
        FAIL() << "the uninstall neither finished nor failed";
    }

    // The failure alert's text, after answering it.
    std::string failureText() {
        // Two alerts mean confirmation plus failure; anything else returns a marker string that
        // makes the caller's comparison fail readably.
        if (alerts.shown.size() != 2) return "(no failure alert)";
        const auto alert = alerts.shown.back().alert;
        EXPECT_EQ(alert.messageText, shellText(7));
        EXPECT_EQ(alert.buttons, std::vector<std::string>{shellText(5)});
        EXPECT_EQ(alert.style, AlertStyle::critical);
        // Answering the failure alert ends the run, which the inFlight check confirms.
        alerts.answer(0);
        loop.runUntilIdle();
        EXPECT_FALSE(coordinator->inFlight);
        return alert.informativeText;
    }

    bool hasCall(const std::string& prefix) const {
        for (const auto& call : calls) {
            if (call.starts_with(prefix)) return true;
        }
        return false;
    }

    fs::path workDir() const {
        // Returns the first entry, which is the only one after a single run, or an empty path when
        // no work directory exists.
        for (const auto& entry : fs::directory_iterator(temp.path() / "tmp")) return entry.path();
        return {};
    }
};

TEST_F(UninstallCoordinatorTest, ConfirmationAsksWithAnUncheckedCheckboxAndCancelStartsNothing) {
    ASSERT_TRUE(coordinator->requestUninstall());
    loop.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    const auto& alert = alerts.shown[0].alert;
    EXPECT_EQ(alert.messageText, shellText(8));
    EXPECT_EQ(alert.informativeText, shellText(9));
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{shellText(10), shellText(11)}));
    EXPECT_EQ(alert.buttonAccessibilityIds, (std::vector<std::string>{"uninstall-confirm", "uninstall-cancel"}));
    ASSERT_TRUE(alert.checkbox);
    EXPECT_EQ(alert.checkbox->title, shellText(12));
    EXPECT_EQ(alert.checkbox->accessibilityId, "uninstall-delete-data");
    EXPECT_FALSE(alert.checkbox->checked);

    alerts.dismiss();  // Escape answers Cancel, even with the box ticked before
    loop.runUntilIdle();
    EXPECT_FALSE(coordinator->inFlight);
    // Cancelling runs no step at all: no stop, no status change, and the agent stays.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(fs::exists(agent));

    // The first run has ended, so a new request is accepted and shows a fresh confirmation.
    EXPECT_TRUE(coordinator->requestUninstall());
    loop.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 2u);
}

TEST_F(UninstallCoordinatorTest, ASecondRequestWhileOneRunsIsIgnored) {
    EXPECT_TRUE(coordinator->requestUninstall());
    // The second call is refused at once, before the loop has even shown the first alert.
    EXPECT_FALSE(coordinator->requestUninstall());
    loop.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 1u);
}

// Both checkbox states: the steps in order, the tool's arguments and the request's data.
class UninstallConfirmedTest : public UninstallCoordinatorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UninstallConfirmedTest, RemovesEverythingInOrderAndHandsOverToTheFinalizer) {
    const bool deleteData = GetParam();
    confirm(deleteData);
    settle();

    // The checkbox picks the tool's arguments: purge with explicit data-loss consent, or a plain
    // confirmed removal. Both add --force.
    const std::string removal = deleteData ? "cli uninstall --purge --confirm-data-loss --force"
                                           : "cli uninstall --yes --force";
    // The expected order: login item, Engine stopped and awaited up to 8 seconds, link removed
    // with administrator rights, the tool, the agent, and finish last.
    EXPECT_EQ(calls, (std::vector<std::string>{"unregisterLoginItem", "stop", "waitUntilStopped 8",
                                               "pkexec /bin/rm -f -- " + link.string(), removal,
                                               "launchctl unload -w " + agent.string(), "finish"}));
    // A successful run shows only starting and never reports notResponding or running again.
    EXPECT_EQ(statuses, std::vector<std::string>{"starting"});
    EXPECT_EQ(tooltip, shellText(6));
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_FALSE(fs::exists(desktopEntry));

    const auto dir = workDir();
    EXPECT_TRUE(dir.filename().string().starts_with("pellora-uninstall-"));
    // The work directory is readable, writable and searchable by its owner only, mode 0700.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(readFile(dir / "finalizer"), "#!/bin/sh\n");
    ASSERT_EQ(finalizerLaunches.size(), 1u);
    EXPECT_EQ(finalizerLaunches[0].executable, (dir / "finalizer").string());
    EXPECT_TRUE(finalizerLaunches[0].arguments.empty());
    // The request must equal one built for this bundle and pid 777, with the checkbox state and
    // the desktop language filled in.
    auto expected = requestFor(bundle, 777);
    expected.deleteData = deleteData;
    expected.locale = "de";
    EXPECT_EQ(UninstallRequest::decode(readFile(dir / "request.json")), expected);
}

INSTANTIATE_TEST_SUITE_P(Checkbox, UninstallConfirmedTest, ::testing::Bool());

TEST_F(UninstallCoordinatorTest, WithoutAnInstallationOnlyTheAgentsAndTheFinalizerRun) {
    installed = false;
    confirm();
    settle();
    // Without an installation there is no Engine stop, no link removal and no tool run.
    EXPECT_EQ(calls, (std::vector<std::string>{"unregisterLoginItem", "launchctl unload -w " + agent.string(),
                                               "finish"}));
    EXPECT_EQ(finalizerLaunches.size(), 1u);
}

TEST_F(UninstallCoordinatorTest, ALinkIntoAnotherInstallationIsLeftAlone) {
    fs::remove(link);
    // An absolute link into another installation: pkexec is never called and the link survives,
    // while the run still finishes.
    fs::create_symlink(temp.path() / "other/bin/pellora", link);
    confirm();
    settle();
    EXPECT_FALSE(hasCall("pkexec"));
    EXPECT_TRUE(hasCall("finish"));
    EXPECT_TRUE(fs::is_symlink(link));
}

// One row per failing step: the text after the step's entry ("" for the error's own
// text, checked by its start), whether the Engine is started again and what the status
// item showed.
struct FailureRow {
    const char* name;
    std::function<void(UninstallCoordinatorTest&)> arrange;
    // Number of the step's text in the shell table, from 13 to 18.
    std::size_t entry;
    // Made during the test: lifecycle texts need the desktop language.
    std::function<std::string()> detail;
    // True only for the rows that fail before the tool has started removing anything.
    bool restarts;
    std::vector<std::string> statuses;
    // Only the ready timeout fails after the finalizer was launched.
    bool launchesFinalizer = false;
};

// A tool failure; its text must follow the step's own text after a line break.
const Error kToolError("Pellora.EngineError", 3, "uninstall exited with status 2");

std::function<std::string()> detailOf(LifecycleFailureCase failure) {
    // Adds a line break so the detail sits under the step's text, as in the expected alert.
    return [failure] { return "\n" + lifecycleErrorText(LifecycleFailure(failure)); };
}

std::function<std::string()> detailOf(std::string text) {
    // Used unchanged; an empty string checks the step's text alone, because the comparison is by
    // prefix.
    return [text] { return text; };
}

class UninstallFailureTest : public UninstallCoordinatorTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(UninstallFailureTest, TellsWhichStepFailedAndRestartsOnlyBeforeTheRemoval) {
    const auto& row = GetParam();
    row.arrange(*this);
    // Rebuilt so the coordinator sees what arrange changed, such as a bundle reached through a
    // link.
    coordinator = std::make_unique<UninstallCoordinator>(ports());
    confirm();
    settle();
    const auto text = failureText();
    const auto expected = shellText(row.entry) + row.detail();
    // A prefix check, so texts with a variable tail, such as the path after Could not delete,
    // still match.
    EXPECT_TRUE(text.starts_with(expected)) << text;
    EXPECT_EQ(hasCall("restart"), row.restarts);
    EXPECT_FALSE(hasCall("finish"));
    EXPECT_EQ(statuses, row.statuses);
    // Every failure leaves no tooltip override behind.
    EXPECT_EQ(tooltip, std::nullopt);
    EXPECT_EQ(finalizerLaunches.size(), row.launchesFinalizer ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UninstallFailureTest,
    ::testing::Values(
        FailureRow{"FinalizerMissing",
                   [](auto& test) { fs::remove(test.bundle / UninstallCoordinator::kFinalizerInBundle); }, 13,
                   detailOf(LifecycleFailureCase::uninstallerMissing), false, {}},
        FailureRow{"EngineKeepsRunning", [](auto& test) { test.engineStops = false; }, 14, detailOf(""), true,
                   {"starting", "notResponding", "running"}},
        FailureRow{"AdministratorPromptDismissed", [](auto& test) { test.pkexecStatus = 126; }, 15, detailOf(""), true,
                   {"starting", "notResponding", "running"}},
        FailureRow{"ToolFails", [](auto& test) { test.cliFails = kToolError; }, 16, detailOf("\n" + lifecycleErrorText(kToolError)), false,
                   {"starting", "notResponding"}},
        FailureRow{"AgentCannotBeDeleted",
                   [](auto& test) {
                       fs::remove(test.agent);
                       writeFile(test.agent / "inside", "");  // a folder: unlink refuses it
                   },
                   17, detailOf("\nCould not delete "), false, {"starting", "notResponding"}},
        FailureRow{"FinalizerNeverReady", [](auto& test) { test.finalizerWritesReady = false; }, 18,
                   detailOf(LifecycleFailureCase::uninstallerStart), false,
                   {"starting", "notResponding"}, true},
        // The request's identity refuses a bundle reached through a link: nothing is handed over.
        FailureRow{"BundleIsALink",
                   [](auto& test) {
                       const auto link = test.temp.path() / "Links/Pellora.app";
                       fs::create_directories(link.parent_path());
                       fs::create_directory_symlink(test.bundle, link);
                       // The coordinator is rebuilt after arrange, so it receives this link
                       // instead of the real bundle path.
                       test.bundle = link;
                   },
                   18, [] { return "\n" + lifecycleErrorText(UninstallRequest::failure(UninstallRequest::kMissingOrLink)); },
                   false, {"starting", "notResponding"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UninstallCoordinatorTest, AFinalizerThatNeverAnswersIsStoppedAfterAboutFiveSeconds) {
    finalizerWritesReady = false;
    confirm();
    // The fakes take no virtual time, so nearly all of the measured span is the finalizer wait.
    // settle's 50 ms steps account for the window from 4900 to 5100 ms.
    const auto started = loop.uptime();
    settle();
    const auto waited = loop.uptime() - started;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LE(waited, 5100ms);
    // Exactly one SIGTERM, sent to the finalizer's pid 4242.
    EXPECT_EQ(launcher->childSignals, (std::vector<std::pair<std::int32_t, int>>{{4242, SIGTERM}}));
    EXPECT_EQ(failureText(), shellText(18) + "\n" + lifecycleErrorText(LifecycleFailure(LifecycleFailureCase::uninstallerStart)));
}

}  // namespace
