/*
 * Runs FinalizerProgram end to end on a temporary work directory. Every system effect is a lambda
 * that records into a fixture field. Time is virtual: now returns ticks / 10 and each pause adds
 * one tick, so no real sleeping happens. processAlive always answers false and appProcesses
 * returns an empty list, so waits end at once. Each test writes request.json through run(), then
 * checks the exit code, the files left in the work directory, the trashed paths, any alerts and
 * the log line. The last test covers UninstallLog on its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "finalizer/FinalizerProgram.h"
#include "finalizer/UninstallLog.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

constexpr std::time_t kDecember9 = 1796834820;  // 2026-12-09 16:47:00 UTC

// A work directory with a request for a real bundle, and a system of fakes in virtual
// time: the application is already gone and nothing runs from the bundle.
class FinalizerProgramTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    std::filesystem::path home = temp.path() / "home";
    std::filesystem::path workDir = temp.path() / "pellora-uninstall-1";
    std::filesystem::path bundle = makeBundle(temp.path() / "Applications");
    // Parent PID 4242 counts as already gone, because processAlive in system() answers false for
    // every PID.
    UninstallRequest request = requestFor(bundle, 4242);

    int ticks = 0;
    bool detached = false;
    std::vector<std::filesystem::path> trashed;
    // When set, moveToTrash throws an Error carrying this text instead of recording the path. The
    // text then shows up in the work directory's error file.
    std::optional<std::string> trashFailure;
    std::vector<UninstallAlert::Text> alerts;

    // Builds a fresh System for each run with lambdas that capture this, so a test can read their
    // effects from the fixture fields after run() returns.
    FinalizerProgram::System system() {
        return {
            .places = XdgPlaces({{"HOME", home.string()}}),
            .detach = [this] { detached = true; },
            .processAlive = [](pid_t) { return false; },
            .appProcesses = [](const std::string&, pid_t) { return std::vector<pid_t>{}; },
            .moveToTrash =
                [this](const std::filesystem::path& path) {
                    if (trashFailure) throw Error("Test", 1, *trashFailure);
                    trashed.push_back(path);
                },
            .now = [this] { return ticks / 10.0; },
            .pause = [this] { ++ticks; },
            .wallClock = [] { return kDecember9; },
            .showAlert = [this](const UninstallAlert::Text& text) { alerts.push_back(text); },
        };
    }

    // Rewrites request.json on every call, because a successful run deletes it and the locale loop
    // removes the whole work directory. The path passed sits inside workDir, and the program's own
    // files are expected to be removed from there.
    int run() {
        writeFile(workDir / "request.json", request.encoded());
        return FinalizerProgram(system()).run(workDir / "finalizer");
    }

    // Only HOME is set, so the log lands under HOME/.local/state, the XDG default for the state
    // home.
    std::filesystem::path logPath() const { return home / ".local/state/pellora/uninstall.log"; }
};

}  // namespace

// On success, detach runs and only the bundle is trashed. The cache folder is gone, the work
// directory is removed because nothing else was in it, no alert is shown and one completion line
// is logged.
TEST_F(FinalizerProgramTest, SucceedsQuietlyAndRemovesItsWorkDirectory) {
    writeFile(home / ".cache/pellora/blob", "x");

    EXPECT_EQ(run(), 0);

    EXPECT_TRUE(detached);
    EXPECT_EQ(trashed, std::vector<std::filesystem::path>{bundle});
    EXPECT_FALSE(std::filesystem::exists(home / ".cache/pellora"));
    EXPECT_FALSE(std::filesystem::exists(workDir));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(readFile(logPath()), "2026-12-09 16:47:00 +0000 Completed; user data preserved.\n");
}

// Only the uninstall's own files (finalizer, request.json, ready) are deleted, so the directory
// and the unrelated files survive.
TEST_F(FinalizerProgramTest, DeletesOnlyTheFilesOfTheUninstallFromItsDirectory) {
    // Started from a folder that holds more than the uninstall's files: those stay.
    writeFile(workDir / "finalizer", "program");
    writeFile(workDir / "notes.txt", "someone's notes");
    writeFile(workDir / "photos/1.jpg", "a photo");

    EXPECT_EQ(run(), 0);

    for (const char* name : {"finalizer", "request.json", "ready"}) {
        EXPECT_FALSE(std::filesystem::exists(workDir / name)) << name;
    }
    EXPECT_EQ(readFile(workDir / "notes.txt"), "someone's notes");
    EXPECT_EQ(readFile(workDir / "photos/1.jpg"), "a photo");
}

// A parent PID of 1 makes the request invalid before the hand over. So there is no ready file and
// no alert, nothing is trashed, and the log names the work directory for diagnostics.
TEST_F(FinalizerProgramTest, ARefusedRequestLeavesNoReadyFileAndShowsNoAlert) {
    request.parentPID = 1;

    EXPECT_EQ(run(), 1);

    EXPECT_FALSE(std::filesystem::exists(workDir / "ready"));
    EXPECT_EQ(readFile(workDir / "error"), "Invalid uninstall request.");
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(readFile(logPath()), "2026-12-09 16:47:00 +0000 Failed: Invalid uninstall request.; "
                                   "diagnostics: " + workDir.string() + "\n");
}

TEST_F(FinalizerProgramTest, AFailureAfterTheHandOverIsAlertedInThePresentationLanguage) {
    // Each pair maps a request locale to the language shown. An absent locale and pt-BR fall back
    // to en, while de, zh-HK and ja are kept as given.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "en"}, {"pt-BR", "en"}, {"de", "de"}, {"zh-HK", "zh-HK"}, {"ja", "ja"},
    };
    trashFailure = "The Trash is unavailable.";
    for (const auto& [locale, presented] : cases) {
        SCOPED_TRACE(locale.value_or("(absent)"));
        alerts.clear();
        // Clears the previous iteration's ready and error files so that each case proves its own.
        std::filesystem::remove_all(workDir);
        request.locale = locale;

        EXPECT_EQ(run(), 1);

        // A ready file shows the failure came after the hand over, which is the case that raises
        // an alert.
        EXPECT_EQ(readFile(workDir / "ready"), "ready");
        EXPECT_EQ(readFile(workDir / "error"), "The Trash is unavailable.");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], UninstallAlert::text(presented, logPath()));
    }
    const auto english = UninstallAlert::text("en", logPath());
    EXPECT_EQ(english.title, "Pellora uninstall needs attention");
    EXPECT_EQ(english.message,
              "Some cleanup could not finish. If Pellora is still installed, quit it and move Pellora.app "
              "to the Trash. Details:\n" + logPath().string());
    // Chinese titles depend on the region: zh and zh-HK give different texts.
    EXPECT_NE(UninstallAlert::text("zh", logPath()).title, UninstallAlert::text("zh-HK", logPath()).title);
}

// With XDG_STATE_HOME set, the log goes to its pellora folder, and the missing directories are
// created on the first append. Each call adds one line of UTC time, the +0000 offset and the
// message; a clock of 0 prints as the epoch.
TEST(UninstallLog, AppendsDatedLinesCreatingTheDirectories) {
    TemporaryDirectory temp;
    std::time_t clock = 0;
    const auto state = temp.path() / "state";
    const UninstallLog log(UninstallLog::standardPath(XdgPlaces({{"XDG_STATE_HOME", state.string()}})),
                           [&] { return clock; });

    log.append("first");
    clock = kDecember9;
    log.append("second");

    EXPECT_EQ(readFile(state / "pellora/uninstall.log"),
              "1970-01-01 00:00:00 +0000 first\n2026-12-09 16:47:00 +0000 second\n");
}
