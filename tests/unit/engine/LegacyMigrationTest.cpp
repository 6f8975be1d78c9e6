/*
 * Exercises LegacyMigration against a throwaway home directory and fakes for the launcher, process
 * table, alerts, application and defaults, so detection, the prompt and notice, the migration
 * steps and pattern escaping are checked without touching real launch agents or processes. The
 * fixture builds a new LegacyMigration on each make() call. Its pause hook records every requested
 * delay together with the number of launches made so far, and migrate() drives the migration's
 * task to its end on a virtual event loop. Agent property lists are written as text into the
 * home's Library/LaunchAgents; the constructor creates that folder and the destructor removes the
 * whole home.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/DriveTask.h"
#include "base/Uuid.h"
#include "engine/LegacyMigration.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWorkQueue.h"
#include "platform/ToolPaths.h"

using namespace pellora;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

// Builds a minimal property list with a Label and a WorkingDirectory string. The directory is
// pasted in unescaped, so callers can inject odd text such as a relative path or an embedded NUL.
std::string plistWithWorkingDirectory(const std::string& directory) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Label</key><string>com.pellora</string>"
           "<key>WorkingDirectory</key><string>" + directory + "</string></dict></plist>\n";
}

class LegacyMigrationTest : public ::testing::Test {
protected:
    // Installs the fake defaults as the standard store before any LegacyMigration is made, and
    // creates the agents folder so that write() has a place to open files.
    LegacyMigrationTest() {
        UserDefaults::setStandard(&defaults);
        fs::create_directories(home / "Library/LaunchAgents");
    }
    // Clears the standard pointer so no later code reaches the destroyed fake, then deletes every
    // file a test wrote.
    ~LegacyMigrationTest() override {
        UserDefaults::setStandard(nullptr);
        fs::remove_all(home);
    }

    // Each call wires new Ports to the fixture's shared launcher, table, application and alerts,
    // so launches, signals and alerts from every instance in one test pile up in the same fakes.
    // The property-list reader is the production one, so detection parses real bytes. The queue is
    // a new fake each time.
    LegacyMigration make() {
        LegacyMigration::Ports ports;
        ports.homeDirectory = [this] { return home; };
        ports.propertyList = InstallLocator::production().propertyList;
        ports.launcher = launcher;
        ports.processTable = table;
        ports.queue = std::make_shared<FakeWorkQueue>();
        // Records the requested delay and the launch count at that moment, so a test can prove
        // where in the command sequence the wait fell.
        ports.pause = [this](std::chrono::milliseconds delay) {
            pauses.push_back(delay);
            pausedAfterLaunches = launcher->launches.size();
        };
        ports.application = &application;
        ports.alerts = &alerts;
        return LegacyMigration(std::move(ports));
    }
    // Relies on the constructor having created Library/LaunchAgents, because an ofstream whose
    // file cannot be opened writes nothing and reports no error.
    void write(const char* relative, const std::string& text) { std::ofstream(home / relative) << text; }
    // A failed run becomes a test failure that shows its error text, and a default Result is
    // returned so the caller's own expectations still run.
    LegacyMigration::Result migrate(const fs::path& dir) {
        auto outcome = drive(loop, make().migrate(dir));
        EXPECT_TRUE(outcome.value) << outcome.error;
        return outcome.value.value_or(LegacyMigration::Result{});
    }

    VirtualEventLoop loop;
    // Declared after loop, so it is built after the loop and destroyed before it.
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;
    FakeApplication application;
    FakeAlerts alerts;
    // A unique folder per fixture, so repeated or parallel runs never share agent files.
    fs::path home = fs::temp_directory_path() / ("legacy-test-" + makeUuidString());
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::vector<std::chrono::milliseconds> pauses;
    std::size_t pausedAfterLaunches = 0;
};

// Only the server agent decides whether a registration exists, and the scheduler agent only sets
// the snapshot's second field. A WorkingDirectory is used only when it is absolute and does not
// normalize to the root; otherwise home/pellora is used. For example, "/opt/old/../engine/"
// becomes "/opt/engine", while "/opt/.." becomes "/" and falls back.
TEST_F(LegacyMigrationTest, DetectionKeysOnTheServerAgentAndItsWorkingDirectory) {
    struct Case {
        std::optional<std::string> server;  // absent: no server agent
        bool scheduler;
        std::optional<LegacyMigration::Snapshot> expected;
    };
    const fs::path fallback = home / "pellora";
    const Case cases[] = {
        {std::nullopt, true, std::nullopt},  // a scheduler agent alone is no registration
        {plistWithWorkingDirectory("/opt/old/../engine/"), false, LegacyMigration::Snapshot{"/opt/engine", false}},
        {plistWithWorkingDirectory("/opt/engine"), true, LegacyMigration::Snapshot{"/opt/engine", true}},
        {plistWithWorkingDirectory(""), false, LegacyMigration::Snapshot{fallback, false}},
        {"<plist><dict><key>Label</key><string>x</string></dict></plist>", false, LegacyMigration::Snapshot{fallback, false}},
        {"\x01\xff not a property list", false, LegacyMigration::Snapshot{fallback, false}},
        {"<plist><array><string>/opt/engine</string></array></plist>", false, LegacyMigration::Snapshot{fallback, false}},
        // Not a place an installation can have been: the default directory instead.
        {plistWithWorkingDirectory("engine"), false, LegacyMigration::Snapshot{fallback, false}},
        {plistWithWorkingDirectory("/opt/.."), false, LegacyMigration::Snapshot{fallback, false}},
        {plistWithWorkingDirectory("//"), false, LegacyMigration::Snapshot{fallback, false}},
        // A damaged file with a NUL inside a text (the property-list library would abort on it).
        {plistWithWorkingDirectory(std::string("/opt/a\0b", 8)), false, LegacyMigration::Snapshot{fallback, false}},
    };
    for (const auto& c : cases) {
        // Clears both files first so a file from one case does not carry into the next; fs::remove
        // on a missing file just returns false.
        fs::remove(home / LegacyMigration::kServerAgent);
        fs::remove(home / LegacyMigration::kSchedulerAgent);
        if (c.server) write(LegacyMigration::kServerAgent, *c.server);
        if (c.scheduler) write(LegacyMigration::kSchedulerAgent, "<plist><dict/></plist>");
        EXPECT_EQ(make().detect(), c.expected) << c.server.value_or("<none>");
    }
}

// The prompt and the notice are awaited: the loop keeps running other work while they are
// open, the answer resumes the flow, and dismissing the prompt is not continuing.
TEST_F(LegacyMigrationTest, PromptAndNoticeAreAwaitedAndOnlyContinueContinues) {
    // One migration serves both answers, the notice and the dropped prompt, so alerts.shown grows:
    // index 0 is the first prompt and back() is the latest alert.
    const auto migration = make();
    for (bool continues : {true, false}) {
        Outcome<bool> outcome;
        spawnRecording(migration.confirm("/opt/old engine"), outcome);
        // After the loop has run everything it can, the prompt must still be pending, which shows
        // that confirm suspends and does not block the loop.
        loop.runUntilIdle();
        ASSERT_FALSE(outcome.finished);
        bool otherWorkRan = false;
        loop.post([&] { otherWorkRan = true; });
        loop.runUntilIdle();
        EXPECT_TRUE(otherWorkRan);
        EXPECT_EQ(alerts.shown.back().window, nullptr);  // application-modal
        if (continues) {
            alerts.answer(0);
        } else {
            alerts.dismiss();  // Escape or the close button
        }
        loop.runUntilIdle();
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.value, continues);
    }
    const auto& prompt = alerts.shown[0].alert;
    EXPECT_EQ(prompt.messageText, "Welcome to the new Pellora.");
    // The path must appear on a line of its own with its space intact, and no %path% placeholder
    // may remain.
    EXPECT_NE(prompt.informativeText.find("\n/opt/old engine\n"), std::string::npos);
    EXPECT_EQ(prompt.informativeText.find("%path%"), std::string::npos);
    EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"Continue"}));
    // By now confirm has run twice, and each run is expected to activate the application once.
    EXPECT_EQ(application.activateCount, 2);

    Outcome<bool> noticed;
    // The notice task is wrapped by completes so that its end can be recorded in an Outcome<bool>.
    spawnRecording(completes(migration.showLeftoverNotice()), noticed);
    loop.runUntilIdle();
    EXPECT_FALSE(noticed.finished);
    const auto& notice = alerts.shown.back().alert;
    EXPECT_EQ(notice.messageText, "Migration mostly complete.");
    EXPECT_EQ(notice.buttons, (std::vector<std::string>{"OK"}));
    alerts.dismiss();
    loop.runUntilIdle();
    EXPECT_TRUE(noticed.finished);

    // A prompt whose flow is dropped (the application ends) is taken away, not left open.
    {
        // The coroutine swallows CancelledError, so cancelling the handle ends it quietly. The
        // alert's closed flag must turn true only after the cancel.
        auto handle = spawn([](Task<bool> prompt) -> Task<void> {
            try {
                co_await std::move(prompt);
            } catch (const CancelledError&) {
            }
        }(migration.confirm("/opt/old engine")));
        loop.runUntilIdle();
        EXPECT_FALSE(*alerts.shown.back().closed);
        handle.cancel();
        loop.runUntilIdle();
    }
    EXPECT_TRUE(*alerts.shown.back().closed);
}

// The log keeps both unload attempts even though launchctl cannot start; a launch failure is
// logged as exit -1. Then come the removals and one line per lsof listener: 700 runs from dir's
// runtime/node and is killed, while 800 does not and is left alone.
TEST_F(LegacyMigrationTest, MigrationUnloadsRemovesStopsAndChecksInOrder) {
    write(LegacyMigration::kServerAgent, plistWithWorkingDirectory("/opt/engine"));
    write(LegacyMigration::kSchedulerAgent, "<plist><dict/></plist>");
    // A dot, spaces and parentheses in the path force the pkill pattern to escape
    // regular-expression characters.
    const fs::path dir = "/opt/old.engine (1)";
    table->add(700, 1, dir.string() + "/runtime/node");  // the old server, still listening
    table->add(800, 1, "/usr/bin/python3");               // someone else's server
    launcher->respond = [](const LaunchSpec& spec) {
        FakeProcessLauncher::Script script;
        if (spec.executable == toolpaths::kLaunchctl) {
            // launchctl does not exist here: it cannot be launched.
            script.launchError = Error("Pellora.Process", 2, "No such file or directory");
        } else if (spec.executable == toolpaths::kLsof) {
            // lsof reports both listeners, so the migration has to choose by each process's
            // executable in the table.
            script.standardOutput = "700\n800\n";
        }
        return script;
    };
    auto result = migrate(dir);

    const std::string server = (home / LegacyMigration::kServerAgent).string();
    const std::string scheduler = (home / LegacyMigration::kSchedulerAgent).string();
    EXPECT_EQ(result.log, (std::vector<std::string>{
                              "launchctl unload " + server + ": exit -1",
                              "launchctl unload " + scheduler + ": exit -1",
                              "removed " + server,
                              "removed " + scheduler,
                              "killed stuck PID 700 on :9700",
                              "left PID 800 on :9700 alone: not running from " + dir.string(),
                          }));
    // Clean even though every launchctl run, the final list included, failed to launch.
    EXPECT_TRUE(result.clean);
    EXPECT_FALSE(fs::exists(server));
    EXPECT_FALSE(fs::exists(scheduler));

    std::vector<std::pair<std::string, std::vector<std::string>>> commands;
    for (const auto& spec : launcher->launches) commands.emplace_back(spec.executable, spec.arguments);
    // The expected -f pattern escapes '.', '(' and ')' with backslashes, keeps the spaces, and
    // ends in runtime/node.
    const std::string pattern = "/opt/old\\.engine \\(1\\)/runtime/node";
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[2], (std::pair<std::string, std::vector<std::string>>{toolpaths::kPkill, {"-TERM", "-f", pattern}}));
    EXPECT_EQ(commands[3], (std::pair<std::string, std::vector<std::string>>{toolpaths::kPkill, {"-KILL", "-f", pattern}}));
    // A single 2-second pause taken after three launches: the two unloads and the SIGTERM pkill.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)}));
    EXPECT_EQ(pausedAfterLaunches, 3u);  // between the two pkill runs
    EXPECT_EQ(commands[4], (std::pair<std::string, std::vector<std::string>>{toolpaths::kLsof, {"-ti", ":9700", "-sTCP:LISTEN"}}));
    // Only 700 is signalled, and it is signalled directly through the process table rather than
    // through pkill.
    EXPECT_EQ(table->signalsSent, (std::vector<std::pair<std::int32_t, int>>{{700, SIGKILL}}));
    EXPECT_EQ(commands[5], (std::pair<std::string, std::vector<std::string>>{toolpaths::kLaunchctl, {"list"}}));
}

// An agent with an empty dict still counts as a registration. Because launchctl list names
// com.pellora-scheduler, the result is not clean, and the unload's status 5 is logged as exit 5.
TEST_F(LegacyMigrationTest, ARegistrationStillListedIsNotClean) {
    write(LegacyMigration::kServerAgent, "<plist><dict/></plist>");
    launcher->respond = [](const LaunchSpec& spec) {
        FakeProcessLauncher::Script script;
        if (spec.executable == toolpaths::kLaunchctl && spec.arguments == std::vector<std::string>{"list"}) {
            script.standardOutput = "PID\tStatus\tLabel\n-\t0\tcom.pellora-scheduler\n";
        }
        if (spec.executable == toolpaths::kLaunchctl && spec.arguments.front() == "unload") script.status = 5;
        return script;
    };
    auto result = migrate(home / "pellora");
    EXPECT_FALSE(result.clean);
    EXPECT_EQ(result.log.front(), "launchctl unload " + (home / LegacyMigration::kServerAgent).string() + ": exit 5");
    // lsof returns no output in this script, so no PID is killed.
    EXPECT_TRUE(table->signalsSent.empty());  // nothing listened
}

// Each metacharacter, the backslash included, gains one backslash, while '/' and letters are
// copied unchanged.
TEST(LegacyMigrationPattern, EveryRegularExpressionCharacterIsEscaped) {
    EXPECT_EQ(LegacyMigration::escapedPattern("/a.b/c+d*e?f(g)h[i]j{k}l|m^n$o\\p"),
              "/a\\.b/c\\+d\\*e\\?f\\(g\\)h\\[i\\]j\\{k\\}l\\|m\\^n\\$o\\\\p");
    EXPECT_EQ(LegacyMigration::escapedPattern("/home/me/pellora"), "/home/me/pellora");
}

}  // namespace
