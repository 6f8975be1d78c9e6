/*
 * Exercises EngineManager against a real installation directory made under a fresh temporary home,
 * while processes, launches, HTTP and the utility queue come from in-memory fakes and time comes
 * from a virtual event loop, so the 20 s, 6 s and 3 s waits cost nothing. Every launch goes
 * through answer: pgrep output is built from the table's command lines, lsof output from those
 * listeners still in the table, and runs of the installed CLI are recorded in toolRuns and
 * scripted by tool. Tests that change environment must rebuild the manager with makeManager,
 * because the manager caches what it probes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <unistd.h>

#include "base/Log.h"
#include "base/Uuid.h"
#include "engine/EngineError.h"
#include "engine/EngineManager.h"
#include "support/DriveTask.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeWorkQueue.h"
#include "platform/ToolPaths.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

using Script = FakeProcessLauncher::Script;
using Signals = std::vector<std::pair<std::int32_t, int>>;

// An installation on disk (for the tool and .env) whose processes live in a fake table:
// pgrep answers from the table's command lines, lsof from `listeners`.
class EngineManagerTest : public ::testing::Test {
protected:
    // Declared before the scope and the fakes, so it is built first and destroyed last; advance
    // and runUntilIdle move its clock, which is how the tests measure durations with `took`.
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    LogCapture log;
    // A unique directory per test, so leftover or parallel runs never share files; TearDown
    // removes it with everything created inside.
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("engine-test-" + makeUuidString());
    // The parentheses and plus sign are regex-special, so answer's check on the pgrep pattern only
    // passes if escapePattern escapes them.
    std::filesystem::path installDir = home / "pell(o)+ra";
    // The locator reads this through a lambda, so clearing it and calling makeManager again makes
    // the new manager find no installation.
    std::map<std::string, std::string> environment;
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeWorkQueue> queue = std::make_shared<FakeWorkQueue>();
    // Process ids lsof reports as listening on the port; answer prints only those still present in
    // the table, so erasing a process also stops it listening.
    std::vector<std::int32_t> listeners;
    // The default script lets the CLI succeed with no output; tests replace it to make the tool
    // fail, hang or change the table.
    std::function<Script(const std::vector<std::string>&)> tool = [](const auto&) { return Script{}; };
    // The argument list of each CLI run, in launch order, for checking which tiers ran the tool.
    std::vector<std::vector<std::string>> toolRuns;
    std::shared_ptr<EngineManager> manager;

    void SetUp() override {
        std::filesystem::create_directories(installDir / "bin");
        // The CLI only has to exist at bin/pellora for the manager to find it; RunCliErrors
        // deletes it to get the not-found error.
        std::ofstream(installDir / "bin" / "pellora") << "#!/bin/sh\n";
        // The PORT value 9811 is what every expected URL and lsof argument below is built from.
        std::ofstream(installDir / ".env") << "HOST=x\nPORT=9811\n";
        environment = {{"PELLORA_DIR", installDir.string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C"}};
        // Goes through answer rather than binding it directly, so a test can wrap answer and
        // intercept some executables first.
        launcher->respond = [this](const LaunchSpec& spec) { return answer(spec); };
        manager = makeManager();
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    std::shared_ptr<EngineManager> makeManager() {
        EngineManager::Ports ports;
        ports.processTable = table;
        ports.launcher = launcher;
        ports.http = http;
        ports.utilityQueue = queue;
        ports.locator = InstallLocator::production();
        // Only the environment and home directory are replaced; the rest of the production locator
        // decides where the installation is.
        ports.locator.environment = [this] { return environment; };
        ports.locator.homeDirectory = [this] { return home; };
        // Temporary work directories are made in home, which lets
        // RunCliPassesEnvironmentAndReturnsOutput check that nothing but installDir is left there.
        ports.temporaryDirectory = home;
        return std::make_shared<EngineManager>(std::move(ports));
    }

    Script answer(const LaunchSpec& spec) {
        Script script;
        if (spec.executable == toolpaths::kPgrep) {
            // The pattern is the second argument; at throws if pgrep was launched with fewer.
            const std::string& pattern = spec.arguments.at(1);
            // Example: a pattern ending in server\.js selects table entries whose command line
            // ends in "server.js".
            const std::string name = pattern.ends_with("server\\.js") ? "server.js" : "scheduler.js";
            // The pattern must be the escaped installation path followed by /runtime/node, any
            // arguments, and the escaped script name.
            EXPECT_EQ(pattern, ProcessDiscovery::escapePattern(installDir.string()) + "/runtime/node .*" +
                                   (name == "server.js" ? "server\\.js" : "scheduler\\.js"));
            for (const auto& [pid, process] : table->processes) {
                if (process.executable->ends_with(name)) script.standardOutput += std::to_string(pid) + "\n";
            }
            // Status 1 when nothing matched, as pgrep does, so the manager sees an empty result
            // instead of a failure.
            script.status = script.standardOutput.empty() ? 1 : 0;
        } else if (spec.executable == toolpaths::kLsof) {
            // Port 9811 from .env, listening TCP sockets only, and -t so only process ids are
            // printed.
            EXPECT_EQ(spec.arguments, (std::vector<std::string>{"-nP", "-iTCP:9811", "-sTCP:LISTEN", "-t"}));
            for (auto pid : listeners) {
                if (table->processes.contains(pid)) script.standardOutput += std::to_string(pid) + "\n";
            }
        } else if (spec.executable == (installDir / "bin" / "pellora").string()) {
            // Recorded before the script is built, so a tool callback that reads toolRuns already
            // sees its own run.
            toolRuns.push_back(spec.arguments);
            script = tool(spec.arguments);
        }
        return script;
    }

    void addEngine(std::int32_t server = 100, std::int32_t scheduler = 101) {
        // Parent 1, with command lines the pgrep patterns in answer match.
        table->add(server, 1, installDir.string() + "/runtime/node server.js");
        table->add(scheduler, 1, installDir.string() + "/runtime/node scheduler.js");
    }

    // Pairs of process id and signal, in the order the table received them.
    Signals signals() const { return table->signalsSent; }
};

TEST_F(EngineManagerTest, PortAndUrlsComeFromTheInstallation) {
    EXPECT_EQ(manager->enginePort(), 9811);
    EXPECT_EQ(manager->engineBaseURL(), "http://localhost:9811");
    EXPECT_EQ(manager->livenessURL(), "http://localhost:9811/api/pellora/system/liveness");
    // The CLI path is installDir/bin/pellora, built from the probed installation.
    EXPECT_EQ(manager->cliURL(), installDir / "bin" / "pellora");

    // Cached: a changed file is not read again until setInstallDir.
    std::ofstream(installDir / ".env") << "PORT=9900\n";
    EXPECT_EQ(manager->enginePort(), 9811);
    auto other = home / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / ".env") << "PORT=9123\n";
    // The sub/.. form must come back as other itself, although sub does not exist.
    manager->setInstallDir(other / "sub" / "..");
    EXPECT_EQ(manager->installDir(), other);
    // setInstallDir leaves the directory probed but clears the port cache, so the next enginePort
    // reads the new .env and returns 9123.
    EXPECT_TRUE(manager->_installDirProbed);
    EXPECT_FALSE(manager->_enginePortProbed);
    EXPECT_EQ(manager->enginePort(), 9123);
}

TEST_F(EngineManagerTest, AbsentInstallationIsCachedAndUsesTheDefaultPort) {
    // With no variable naming the installation and nothing under home, the locator finds nothing.
    environment.clear();
    manager = makeManager();
    EXPECT_FALSE(manager->hasInstallation());
    EXPECT_TRUE(manager->_installDirProbed);
    EXPECT_EQ(manager->cliURL(), std::nullopt);
    // With no .env to read, the default port 9700 is used.
    EXPECT_EQ(manager->engineBaseURL(), "http://localhost:9700");
    // Not retried even though an installation now appears in the home directory.
    std::filesystem::create_directories(home / "pellora" / "bin");
    std::ofstream(home / "pellora" / "bin" / "pellora") << "";
    EXPECT_FALSE(manager->hasInstallation());
}

TEST_F(EngineManagerTest, PortLines) {
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    // Ports outside 1 to 65535, words, partial numbers, empty or negative values and overflowing
    // digits give nothing; leading blanks, a plus sign, spaces after the equals sign and a
    // trailing carriage return are accepted; comment lines and other keys are ignored, and a junk
    // line does not stop a later valid one from being read.
    const Case cases[] = {
        {"PORT=0\nPORT=70000\n", std::nullopt},
        {"PORT =9000\nPORT=  9001  \n", 9001},
        {"  PORT=+9002\r\n", 9002},
        {"PORT=abc\nPORT=12x\nPORT=\nPORT=-5\nPORT=65535\n", 65535},
        {"# PORT=1\nXPORT=2\n\n\n", std::nullopt},
        {"PORT=99999999999999999999\nPORT=1", 1},
        {"\xff\xfe garbage \x01\nPORT=8080", 8080},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineManager::portFromEnvText(c.text), c.port) << c.text;
}

TEST_F(EngineManagerTest, ToolSearchPathAndTimeLimits) {
    // /usr/local/bin is put in front unless it is already an exact entry: with no inherited PATH
    // the result keeps a trailing colon, and a variant spelled with a trailing slash does not
    // count as present.
    const std::pair<std::optional<std::string>, std::string> paths[] = {
        {std::nullopt, "/usr/local/bin:"},
        {"/usr/bin", "/usr/local/bin:/usr/bin"},
        {"/usr/local/bin", "/usr/local/bin"},
        {"/usr/bin:/usr/local/bin", "/usr/bin:/usr/local/bin"},
        {"/usr/local/bin/:/x", "/usr/local/bin:/usr/local/bin/:/x"},
    };
    for (const auto& [inherited, expected] : paths) {
        EXPECT_EQ(EngineManager::toolSearchPath(inherited), expected) << inherited.value_or("<none>");
    }
    // Limits are in seconds, chosen by the first argument only: stop 20, start 30, anything else,
    // including no arguments, 600.
    EXPECT_EQ(EngineManager::cliTimeLimit({"stop"}), 20);
    EXPECT_EQ(EngineManager::cliTimeLimit({"start", "x"}), 30);
    EXPECT_EQ(EngineManager::cliTimeLimit({"admin", "stop"}), 600);
    EXPECT_EQ(EngineManager::cliTimeLimit({}), 600);
}

TEST_F(EngineManagerTest, RunCliPassesEnvironmentAndReturnsOutput) {
    // The Script fields are exit status, standard output and standard error.
    tool = [](const auto&) { return Script{0, "started\n", "note\n"}; };
    auto out = drive(loop, manager->runCLI({"start", "--quiet"}));
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(out.value->stdout, "started\n");
    EXPECT_EQ(out.value->stderr, "note\n");
    const auto spec = launcher->launchesOf((installDir / "bin" / "pellora").string()).at(0);
    EXPECT_EQ(spec.arguments, (std::vector<std::string>{"start", "--quiet"}));
    auto env = *spec.environment;
    // PATH goes through toolSearchPath, the other inherited variables are passed unchanged.
    EXPECT_EQ(env["PATH"], "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(env["LANG"], "C");
    EXPECT_EQ(env["PELLORA_DIR"], installDir.string());
    // The work directory is gone afterwards.
    for (const auto& item : std::filesystem::directory_iterator(home)) {
        EXPECT_TRUE(item.path() == installDir) << item.path();
    }
}

TEST_F(EngineManagerTest, RunCliErrors) {
    // With an empty standard error the message falls back to standard output; with both present,
    // as in the next case, standard error is used.
    tool = [](const auto&) { return Script{1, "word", ""}; };
    EXPECT_EQ(drive(loop, manager->runCLI({"admin"})).error, "CLI exited with code 1. word");
    tool = [](const auto&) { return Script{3, "out", "err text"}; };
    EXPECT_EQ(drive(loop, manager->runCLI({"admin"})).error, "CLI exited with code 3. err text");

    tool = [](const auto&) {
        Script hang;
        hang.runsUntilKilled = true;
        return hang;
    };
    // stop has a 20 s limit, so the hanging tool is killed after exactly 20 s of virtual time.
    auto timedOut = drive(loop, manager->runCLI({"stop"}));
    EXPECT_EQ(timedOut.error, "Command timed out: stop.");
    EXPECT_EQ(timedOut.took, 20s);

    std::filesystem::remove(installDir / "bin" / "pellora");
    EXPECT_EQ(drive(loop, manager->runCLI({"start"})).error,
              "Pellora CLI not found at " + (installDir / "bin" / "pellora").string() +
                  ". Pellora may not be installed.");

    // With no installation the error comes before any CLI path is checked.
    environment.clear();
    manager = makeManager();
    EXPECT_EQ(drive(loop, manager->runCLI({"start"})).error, "No Pellora installation detected. Run Setup first.");
}

TEST_F(EngineManagerTest, StartRunsTheToolWhenNothingRuns) {
    auto out = drive(loop, manager->start());
    // true means the tool was run to start the Engine.
    EXPECT_EQ(out.value, true) << out.error;
    EXPECT_EQ(toolRuns, (std::vector<std::vector<std::string>>{{"start"}}));
    EXPECT_FALSE(manager->startInFlight);
}

TEST_F(EngineManagerTest, StartAdoptsARunningEngine) {
    addEngine(100, 101);
    // An unrelated process that lsof reports as listening on the port still counts as a server.
    table->add(102, 1, "/usr/bin/other");
    // Listed out of order: the log shows the server ids ascending, with 100, found by both pgrep
    // and lsof, once.
    listeners = {102, 100};
    // false: an Engine was already alive, so it is adopted and the tool is not run.
    EXPECT_EQ(drive(loop, manager->start()).value, false);
    EXPECT_TRUE(toolRuns.empty());
    EXPECT_TRUE(log.contains("[shell] Adopted engine (engine already alive on startup): server=[100, 102], scheduler=[101]"));
    EXPECT_FALSE(manager->startInFlight);
}

TEST_F(EngineManagerTest, StartGuards) {
    // Concurrent: the second returns false at once while the first runs the tool.
    tool = [](const auto&) {
        Script slow;
        slow.runsUntilKilled = true;
        return slow;
    };
    // The first start hangs in the tool until its time limit; the catch takes the error that
    // raises so the task can end.
    spawn([](std::shared_ptr<EngineManager> m) -> Task<void> {
        try {
            co_await m->start();
        } catch (...) {
        }
    }(manager));
    loop.runUntilIdle();
    EXPECT_TRUE(manager->startInFlight);
    // The second start is refused while the first is in flight, without running the tool again.
    EXPECT_EQ(drive(loop, manager->start(), 1s).value, false);
    EXPECT_EQ(toolRuns.size(), 1u);
    // Just past start's 30 s limit, after which the first start has ended and cleared the flag.
    loop.advance(31s);
    EXPECT_FALSE(manager->startInFlight) << "restored after the tool's time-out";

    // After stop, without the shell clearing the flag: refused, no tool run.
    tool = [](const auto&) { return Script{}; };
    // stop leaves lifecycleStopRequested set, and that alone makes the next start refuse.
    drive(loop, completes(manager->stop()));
    toolRuns.clear();
    EXPECT_EQ(drive(loop, manager->start()).value, false);
    EXPECT_TRUE(toolRuns.empty());
}

// A look started ahead answers the next liveness check, even while it still runs, but only
// one check and only while fresh: an older answer could miss an Engine that ended since.
TEST_F(EngineManagerTest, ALookForTheServersAheadAnswersTheNextFreshLivenessCheck) {
    addEngine(100, 101);
    auto pgreps = [this] { return launcher->launchesOf(toolpaths::kPgrep).size(); };
    // Queued work stays pending until released, so the look ahead is still under way when the
    // check arrives.
    queue->hold = true;
    manager->discoverServersAhead();
    ASSERT_EQ(queue->pending.size(), 1u);
    auto alive = std::make_shared<std::optional<bool>>();
    spawn([](std::shared_ptr<EngineManager> m, std::shared_ptr<std::optional<bool>> out) -> Task<void> {
        *out = co_await m->isEngineAlive();
    }(manager, alive));
    loop.runUntilIdle();
    EXPECT_EQ(queue->pending.size(), 1u) << "the check waits for the look under way instead of starting one";
    queue->hold = false;
    queue->release();
    loop.runUntilIdle();
    EXPECT_EQ(*alive, true);
    // Only process 100 matches the server pattern.
    EXPECT_EQ(manager->lastServerIds().size(), 1u);
    // One pgrep: the check used the look's answer instead of looking itself.
    EXPECT_EQ(pgreps(), 1u);

    EXPECT_EQ(drive(loop, manager->isEngineAlive()).value, true);
    EXPECT_EQ(pgreps(), 2u) << "an answer serves one check only";

    // The Engine ends after a look ahead; a check three seconds later looks again.
    manager->discoverServersAhead();
    loop.runUntilIdle();
    table->processes.erase(100);
    loop.advance(3s);
    EXPECT_EQ(drive(loop, manager->isEngineAlive()).value, false);
    // Two more pgreps: the look ahead, then the check's own look after the stale answer, which
    // finds no server.
    EXPECT_EQ(pgreps(), 4u);
}

TEST_F(EngineManagerTest, AStopRequestedWhileStartChecksLivenessWinsOverTheStart) {
    // Holding the queue keeps start inside its liveness check until release.
    queue->hold = true;  // the liveness check stays pending until released
    auto started = std::make_shared<std::optional<bool>>();
    spawn([](std::shared_ptr<EngineManager> m, std::shared_ptr<std::optional<bool>> out) -> Task<void> {
        *out = co_await m->start();
    }(manager, started));
    loop.runUntilIdle();
    ASSERT_TRUE(manager->startInFlight);
    ASSERT_EQ(queue->pending.size(), 1u) << "start should be waiting for its liveness check";
    auto stopped = std::make_shared<bool>(false);
    spawn([](std::shared_ptr<EngineManager> m, std::shared_ptr<bool> done) -> Task<void> {
        co_await m->stop();
        *done = true;
    }(manager, stopped));
    loop.runUntilIdle();
    // The stop is recorded at once, although start is still waiting.
    EXPECT_TRUE(manager->lifecycleStopRequested);
    queue->release();
    // Bounded at 5 s of virtual time, so a stop that never returns fails the test instead of
    // hanging it.
    for (int i = 0; i < 50 && !*stopped; ++i) {
        loop.advance(100ms);
        loop.runUntilIdle();
    }
    // false: start gave way to the stop and ran no tool.
    EXPECT_EQ(*started, false);
    EXPECT_TRUE(*stopped);
    EXPECT_EQ(toolRuns, (std::vector<std::vector<std::string>>{{"stop"}})) << "the start ran the tool after all";
    EXPECT_FALSE(manager->startInFlight);
}

TEST_F(EngineManagerTest, AStopLetsAStartUnderWayEndBeforeItsFirstTier) {
    std::optional<bool> startInFlightAtStop;
    // The start run brings the Engine up, while the stop run records whether the start was still
    // in flight and then empties the table.
    tool = [&](const std::vector<std::string>& arguments) {
        Script script;
        if (arguments.at(0) == "start") {
            script.exitsInWait = 20;  // the tool takes 2 s and brings the Engine up
            addEngine(100, 101);
        } else {
            startInFlightAtStop = manager->startInFlight;
            table->processes.clear();
        }
        return script;
    };
    spawn([](std::shared_ptr<EngineManager> m) -> Task<void> { co_await m->start(); }(manager));
    loop.runUntilIdle();
    ASSERT_TRUE(manager->startInFlight);
    // stop is issued while the start is inside its tool run.
    auto stopped = drive(loop, completes(manager->stop()));
    EXPECT_TRUE(stopped.value);
    EXPECT_EQ(toolRuns, (std::vector<std::vector<std::string>>{{"start"}, {"stop"}}));
    // false at the stop tool's run: stop waited for the start to end before its first tier.
    EXPECT_EQ(startInFlightAtStop, false);
    EXPECT_TRUE(table->processes.empty());
}

TEST_F(EngineManagerTest, ACancelledStopStillRunsEveryTierAndReturns) {
    addEngine(100, 101);
    // Only SIGKILL ends a process in the table, so SIGTERM leaves both alive.
    table->fatalSignals = {SIGKILL};  // SIGTERM is ignored
    tool = [](const auto&) { return Script{1, "", "nope"}; };
    bool returned = false;
    auto handle = spawn([](std::shared_ptr<EngineManager> m, bool& done) -> Task<void> {
        co_await m->stop();
        done = true;
    }(manager, returned));
    loop.runUntilIdle();
    // Cancelled while Tier 2 waits after SIGTERM; stop must still reach Tier 3 and return
    // normally.
    handle.cancel();  // while Tier 2 waits for the server to go
    // Up to 10 s of virtual time in 10 ms steps.
    for (int i = 0; i < 1000 && !handle.isFinished(); ++i) loop.advance(10ms);
    EXPECT_TRUE(returned) << "stop() failed or never returned";
    EXPECT_EQ(signals(), (Signals{{100, SIGTERM}, {101, SIGTERM}, {100, SIGKILL}, {101, SIGKILL}}));
}

TEST_F(EngineManagerTest, StartFailureRestoresTheFlagAndRaises) {
    tool = [](const auto&) { return Script{2, "", "boom"}; };
    auto out = drive(loop, manager->start());
    // The CLI error from start's tool run reaches the caller unchanged.
    EXPECT_EQ(out.error, "CLI exited with code 2. boom");
    EXPECT_FALSE(manager->startInFlight);
}

TEST_F(EngineManagerTest, StopWithNothingRunningRunsTheToolOnly) {
    auto out = drive(loop, completes(manager->stop()));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(toolRuns, (std::vector<std::vector<std::string>>{{"stop"}}));
    EXPECT_TRUE(signals().empty());
    // Nothing was found running, so no tier waited.
    EXPECT_EQ(out.took, 0s);
    // A stop sets the request flag even when nothing ran.
    EXPECT_TRUE(manager->lifecycleStopRequested);
}

TEST_F(EngineManagerTest, StopByToolEndsOnceTheServerIsGone) {
    addEngine();
    tool = [this](const auto&) {
        // The tool itself ends the Engine, so the check after Tier 1 finds no server and does not
        // escalate.
        table->processes.clear();
        return Script{};
    };
    auto out = drive(loop, completes(manager->stop()));
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(signals().empty());
    EXPECT_FALSE(log.contains(
        "[shell] Tier 1 didn't stop the engine \u2014 escalating to Tier 2 (Pellora SIGTERM by PID)."));
}

TEST_F(EngineManagerTest, FailingToolEscalatesToSigtermAtOnceThenSigkill) {
    addEngine(100, 101);
    table->fatalSignals = {SIGKILL};  // SIGTERM is ignored
    tool = [](const auto&) { return Script{1, "", "nope"}; };
    auto out = drive(loop, completes(manager->stop()));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(signals(), (Signals{{100, SIGTERM}, {101, SIGTERM}, {100, SIGKILL}, {101, SIGKILL}}));
    // No wait after the failing tool; 3 s of SIGTERM wait, then a quick SIGKILL check.
    EXPECT_GE(out.took, 3s);
    EXPECT_LT(out.took, 3s + 500ms);
    const std::vector<std::string> expected = {
        "[shell] Tier 1 (CLI stop) failed: CLI exited with code 1. nope",
        "[shell] Tier 1 didn't stop the engine \u2014 escalating to Tier 2 (Pellora SIGTERM by PID).",
        "[shell] SIGTERM \u2192 PID 100",
        "[shell] SIGTERM \u2192 PID 101",
        "[shell] Tier 2 didn't stop the engine \u2014 escalating to Tier 3 (Pellora SIGKILL).",
        "[shell] SIGKILL \u2192 PID 100",
        "[shell] SIGKILL \u2192 PID 101",
    };
    // The exact log: the tool's error, each escalation and each signal per process id, in order.
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(EngineManagerTest, ToolThatLeavesTheEngineRunningWaitsSixSecondsThenSigterm) {
    addEngine(100, 101);
    // SIGTERM ends the processes, so Tier 2 succeeds and Tier 3 never runs.
    table->fatalSignals = {SIGTERM};
    auto out = drive(loop, completes(manager->stop()));
    EXPECT_EQ(signals(), (Signals{{100, SIGTERM}, {101, SIGTERM}}));
    // The tool succeeded but left the Engine running, so stop waited 6 s before sending SIGTERM.
    EXPECT_GE(out.took, 6s);
    EXPECT_LT(out.took, 6s + 500ms);
    EXPECT_TRUE(log.contains("[shell] Tier 1 didn't stop the engine \u2014 escalating to Tier 2 (Pellora SIGTERM by PID)."));
    EXPECT_FALSE(log.contains("[shell] Tier 2 didn't stop the engine \u2014 escalating to Tier 3 (Pellora SIGKILL)."));
}

TEST_F(EngineManagerTest, StopWithMissingDiscoveryToolsEndsInTier2) {
    addEngine();
    // Both discovery tools fail to launch, while every other launch goes through answer as usual.
    launcher->respond = [this](const LaunchSpec& spec) {
        if (spec.executable == toolpaths::kPgrep || spec.executable == toolpaths::kLsof) {
            Script missing;
            missing.launchError = Error("NSCocoaErrorDomain", 4, "The file doesn\u2019t exist.");
            return missing;
        }
        return answer(spec);
    };
    tool = [](const auto&) { return Script{1, "", "nope"}; };
    EXPECT_TRUE(drive(loop, completes(manager->stop())).finished);
    // Discovery found no ids, so there is nothing to signal.
    EXPECT_TRUE(signals().empty());
    EXPECT_TRUE(log.contains(std::string("[shell] ProcessDiscovery: failed to run ") + toolpaths::kPgrep +
                             ": The file doesn\u2019t exist."));
}

TEST_F(EngineManagerTest, ForceKillEverything) {
    addEngine(100, 101);
    drive(loop, completes(manager->forceKillEverything()));
    // SIGKILL straight away to each discovered id, with no tool run and no SIGTERM first.
    EXPECT_EQ(signals(), (Signals{{100, SIGKILL}, {101, SIGKILL}}));
    EXPECT_TRUE(log.contains("[shell] forceKillEverything: server=[100], scheduler=[101]"));
    EXPECT_TRUE(toolRuns.empty());
}

TEST_F(EngineManagerTest, WaitUntilReadyPollsUntilBelow500) {
    const Duration started = loop.uptime();
    http->respond = [&](const HttpRequest& request) {
        EXPECT_EQ(request.url, "http://localhost:9811/api/pellora/system/liveness");
        // Each poll allows 1 s for the request.
        EXPECT_EQ(request.requestTimeout, 1);
        // 503 for the first 10 s, then 404; a status below 500 counts as ready, even 404.
        return loop.uptime() - started < 10s ? FakeHttpClient::status(503) : FakeHttpClient::status(404);
    };
    auto ready = drive(loop, manager->waitUntilReady(30));
    EXPECT_EQ(ready.value, true);
    EXPECT_GE(ready.took, 10s);
    // The poll that sees 404 must come within 250 ms of the switch.
    EXPECT_LT(ready.took, 10s + 250ms);

    http->respond = nullptr;  // nothing listening
    // With nothing listening, waiting gives up and returns false after the 5 s limit.
    auto never = drive(loop, manager->waitUntilReady(5));
    EXPECT_EQ(never.value, false);
    EXPECT_GE(never.took, 5s);
    EXPECT_LT(never.took, 5s + 250ms);
}

TEST_F(EngineManagerTest, ACancelledReadinessWaitEndsAtOnceAndPollsNoMore) {
    bool cancelled = false;
    bool resumed = false;
    // CancelledError is expected at the await; `after` would show that waiting resumed instead.
    auto handle = spawn([](std::shared_ptr<EngineManager> m, bool& sawCancel, bool& after) -> Task<void> {
        try {
            co_await m->waitUntilReady(30);
            after = true;
        } catch (const CancelledError&) {
            sawCancel = true;
        }
    }(manager, cancelled, resumed));
    loop.advance(1s);
    loop.runUntilIdle();
    const auto polls = http->requests.size();
    ASSERT_GT(polls, 0u);
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(resumed);
    loop.advance(5s);
    loop.runUntilIdle();
    // No poll in the 5 s after cancelling.
    EXPECT_EQ(http->requests.size(), polls);
}

TEST_F(EngineManagerTest, LocalProcessIdentitiesAreThoseOfTheInstallation) {
    // The last two arguments are the other parts of the Identity, as the expected values below
    // show.
    table->add(300, 1, (installDir / "runtime" / "node").string(), 5, 6);
    // A child of the installation's process counts, although its executable lies outside the
    // installation.
    table->add(301, 300, "/usr/bin/child", 7, 8);
    // Under home but outside the installation, and not a descendant, so it is excluded.
    table->add(302, 1, (home / "pellora2" / "x").string());
    auto out = drive(loop, manager->localProcessIdentities());
    ASSERT_TRUE(out.value) << out.error;
    EXPECT_EQ(*out.value, (std::vector<Identity>{{300, 5, 6}, {301, 7, 8}}));

    environment.clear();
    manager = makeManager();
    // With no installation the result is an empty list, not an error.
    EXPECT_EQ(drive(loop, manager->localProcessIdentities()).value, std::vector<Identity>{});
}

}  // namespace
