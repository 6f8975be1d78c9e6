/*
 * Tests the flow that links a system bin path to an installation's tool through an administrator
 * run, using a fake pkexec script that writes its arguments to a file and then runs a chosen shell
 * action. The run helper drives the enable task on a virtual event loop, answering each alert as
 * it appears, and returns the informative texts in order. The tests check the link on disk and
 * whether pkexec ran, which is known from the argument file existing. They also check that the
 * hostile install path was passed only as an argument and never read by a shell.
 */
#include "shell/TerminalCommand.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/VirtualEventLoop.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWorkQueue.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "support/DriveTask.h"
#include "texts/LocalizedText.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

// Terminal texts 4 and 5 in English.
const std::string kFailed = localizedText(TextTable::terminal, 4, "en");
const std::string kEnabled = localizedText(TextTable::terminal, 5, "en");

// A local installation whose path a shell would misread if it were spliced into a command,
// the link in a folder that does not exist yet, and a fake pkexec that records its
// arguments and then does what the test says.
class TerminalCommandTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;  // the desktop language of the texts: English
    StandardUserDefaultsScope defaultsScope{defaults};
    TemporaryDirectory temp;
    FakeAlerts alerts;
    // The name holds a single quote, a command substitution, double quotes and backticks; if any
    // shell parsed it, touch would create the pwned file that the first test checks is absent.
    fs::path installDir = temp.path() / "it's $(touch pwned) \"x\" `y`";
    fs::path tool = installDir / "bin/pellora";
    fs::path link = temp.path() / "usr/local/bin/pellora";
    fs::path pkexec = temp.path() / "pkexec";
    fs::path pkexecArguments = temp.path() / "pkexec-arguments";
    // Declared after pkexec and link so that those members are already initialised when the
    // command is built. The real process launcher means the fake script is actually executed.
    TerminalCommand command{{&alerts, std::make_shared<LinuxProcessLauncher>(), std::make_shared<FakeWorkQueue>(),
                             pkexec.string(), link}};

    void SetUp() override {
        writeFile(tool, "#!/bin/sh\n");
        fs::permissions(tool, fs::perms::owner_all);
        // The default action forwards the received arguments, so the fake acts as a successful
        // elevation that runs the requested command.
        fakePkexec("exec \"$@\"");
    }
    void fakePkexec(const std::string& action) {
        // printf '%s\n' writes one argument per line to the record file before the action runs, so
        // the file exists exactly when the script was started.
        writeFile(pkexec, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + pkexecArguments.string() + "'\n" + action + "\n");
        fs::permissions(pkexec, fs::perms::owner_all);
    }
    // Runs the flow, answering the confirmation with `confirmation` and every result with
    // OK; returns the informative texts of the alerts in order ("?" for the confirmation).
    std::vector<std::string> run(int confirmation = 0) {
        // Each step runs the loop until idle, then answers the newest alert if it still waits.
        // Two-button alerts get `confirmation`, where 0 is Enable and 1 is Cancel in button order,
        // and one-button alerts get 0 for OK.
        Outcome<bool> outcome;
        spawnRecording(completes(command.enable(installDir)), outcome);
        // The 100-step cap stops a flow that never finishes from hanging the test; the check below
        // then reports it.
        for (int step = 0; step < 100 && !outcome.finished; ++step) {
            loop.runUntilIdle();
            if (!alerts.shown.empty() && alerts.shown.back().completion) {
                alerts.answer(alerts.shown.back().alert.buttons.size() == 2 ? confirmation : 0);
            }
        }
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.error, "");
        std::vector<std::string> texts;
        for (const auto& shown : alerts.shown) {
            EXPECT_EQ(shown.alert.messageText, "Enable terminal command");
            const bool asks = shown.alert.buttons.size() == 2;
            const std::vector<std::string> buttons = asks ? std::vector<std::string>{"Enable", "Cancel"}
                                                          : std::vector<std::string>{"OK"};
            EXPECT_EQ(shown.alert.buttons, buttons);
            // The confirmation's wording is replaced by "?" so the expected lists only spell out
            // result texts.
            texts.push_back(asks ? "?" : shown.alert.informativeText);
        }
        return texts;
    }
    bool pkexecRan() const { return fs::exists(pkexecArguments); }
};

}  // namespace

TEST_F(TerminalCommandTest, CreatesTheLinkAfterConfirmationWithThePathPassedAsAnArgument) {
    EXPECT_EQ(run(), (std::vector<std::string>{"?", kEnabled}));

    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), tool);
    EXPECT_FALSE(fs::exists(temp.path() / "pwned"));
    // The expected record is each administrator argument followed by a newline, the same layout
    // the fake's printf writes.
    const auto arguments = TerminalCommand::administratorArguments(tool, link);
    std::string recorded;
    for (const auto& argument : arguments) recorded += argument + "\n";
    EXPECT_EQ(readFile(pkexecArguments), recorded);

    // Run again: the link is recognized and nothing is asked.
    alerts.shown.clear();
    // Removing the record makes pkexecRan reflect only the second run.
    fs::remove(pkexecArguments);
    EXPECT_EQ(run(), std::vector<std::string>{kEnabled});
    EXPECT_FALSE(pkexecRan());
}

TEST_F(TerminalCommandTest, OutcomesOfTheAdministratorRun) {
    struct Case {
        const char* name;
        std::optional<std::string> pkexecAction;  // absent: there is no pkexec
        int confirmation;
        std::vector<std::string> texts;
    };
    // Only "cancelled" answers Cancel. Exit 126 ends without a result alert, while exit 127, exit
    // 1 and a missing pkexec all end with the failure text.
    const std::vector<Case> cases{
        {"cancelled at the confirmation", "exec \"$@\"", 1, {"?"}},
        {"authentication dismissed", "exit 126", 0, {"?"}},
        {"not authorized", "exit 127", 0, {"?", kFailed}},
        {"the command failed", "exit 1", 0, {"?", kFailed}},
        {"no pkexec", std::nullopt, 0, {"?", kFailed}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        alerts.shown.clear();
        fs::remove(pkexecArguments);
        // Each case replaces the script with its action, or deletes it to model a system without
        // pkexec.
        if (testCase.pkexecAction) fakePkexec(*testCase.pkexecAction); else fs::remove(pkexec);

        EXPECT_EQ(run(testCase.confirmation), testCase.texts);

        // symlink_status does not follow links, so even a dangling link left behind would fail
        // this check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        // pkexec should start only when the script exists and Enable was chosen.
        EXPECT_EQ(pkexecRan(), testCase.pkexecAction && testCase.confirmation == 0);
    }
}

TEST_F(TerminalCommandTest, AnythingElseAtTheLinkPathIsReportedAndLeftAlone) {
    const auto otherTool = temp.path() / "other/bin/pellora";
    writeFile(otherTool, "#!/bin/sh\n");
    fs::permissions(otherTool, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"a link to another installation", [&] { fs::create_symlink(otherTool, link); }},
        {"a dangling link", [&] { fs::create_symlink(temp.path() / "gone", link); }},
        {"a plain file", [&] { writeFile(link, "someone's script"); }},
        {"a directory", [&] { fs::create_directory(link); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        alerts.shown.clear();
        // The link folder is rebuilt empty for each case so one case's leftover cannot affect the
        // next.
        fs::remove_all(link.parent_path());
        fs::create_directories(link.parent_path());
        testCase.arrange();
        // Type and target are captured before the run so the checks below can prove the existing
        // entry was not touched.
        const auto type = fs::symlink_status(link).type();
        const auto target = fs::is_symlink(link) ? fs::read_symlink(link) : fs::path();

        // Only the failure text appears: the flow reports the conflict without asking for
        // confirmation.
        EXPECT_EQ(run(), std::vector<std::string>{kFailed});

        EXPECT_FALSE(pkexecRan());
        EXPECT_EQ(fs::symlink_status(link).type(), type);
        if (!target.empty()) EXPECT_EQ(fs::read_symlink(link), target);
    }
    fs::remove_all(link.parent_path());

    // A tool that cannot run: the same message, nothing asked.
    alerts.shown.clear();
    // With the execute bits removed the tool cannot run, and the flow fails before any question.
    fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run(), std::vector<std::string>{kFailed});
    EXPECT_FALSE(pkexecRan());
}
