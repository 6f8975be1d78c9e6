/*
 * Checks ProcessDiscovery's helpers for pattern escaping, PID parsing and formatting, and its
 * signalling and discovery against a fake process table and launcher, with log lines captured to
 * pin down exactly what is reported. A discovered process is an identity triple whose second field
 * must match the table's start time. This lets a test reuse an id after discovery and show that
 * signalPIDs then neither signals nor logs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "base/Log.h"
#include "engine/ProcessDiscovery.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"

using namespace pellora;

TEST(ProcessDiscoveryTest, EscapesEveryMetacharacter) {
    // Unlike LegacyMigration::escapedPattern, '/' is escaped here too, while '-' and the space are
    // left as they are.
    EXPECT_EQ(ProcessDiscovery::escapePattern("/Users/a b/x.y(1)+[2]{3}|^$*?\\-z"),
              "\\/Users\\/a b\\/x\\.y\\(1\\)\\+\\[2\\]\\{3\\}\\|\\^\\$\\*\\?\\\\-z");
}

TEST(ProcessDiscoveryTest, ParsesIds) {
    // Trace: " 12" gives 12, the empty line is skipped, "+13" gives 13, and "abc", "0" and "-4"
    // are rejected. 7 is excluded by the second argument, the repeated 12 is dropped, 2147483648
    // overflows int32 and is rejected, and "14 \r" is trimmed to 14. First-appearance order is
    // kept.
    EXPECT_EQ(ProcessDiscovery::parsePIDs(" 12\n\n+13\nabc\n0\n-4\n7\n12\n2147483648\n14 \r\n", 7),
              (std::vector<std::int32_t>{12, 13, 14}));
    EXPECT_EQ(ProcessDiscovery::formatPIDs({}), "[]");
    // Only the first field of each identity is printed.
    EXPECT_EQ(ProcessDiscovery::formatPIDs({{123, 1, 0}, {456, 2, 0}}), "[123, 456]");
}

// 11 is not in the table and produces no line. 12's EPERM is logged with its system message, and
// the label argument supplies the signal name in each line.
TEST(ProcessDiscoveryTest, SignalPIDsLogsSuccessAndRealFailuresOnly) {
    LogCapture log;
    auto table = std::make_shared<FakeProcessTable>();
    table->add(10, 1, "/x");
    table->add(12, 1, "/x");
    table->signalErrors[12] = EPERM;
    ProcessDiscovery discovery(std::make_shared<FakeProcessLauncher>(), table);
    discovery.signalPIDs({{10, 1000, 0}, {11, 1000, 0}, {12, 1000, 0}}, SIGTERM, "SIGTERM");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[shell] SIGTERM \u2192 PID 10",
                                                     "[shell] SIGTERM \u2192 PID 12 failed: Operation not permitted"}));
}

// Discovery keeps 10 with start time 1000 and drops 11. Once 10 is re-added with start 1005, the
// stored identity no longer matches, so SIGKILL is neither sent nor logged.
TEST(ProcessDiscoveryTest, AnIdTakenOverAfterDiscoveryIsNeverSignalled) {
    LogCapture log;
    auto table = std::make_shared<FakeProcessTable>();
    table->add(10, 1, "/opt/engine/runtime/node", 1000);
    auto launcher = std::make_shared<FakeProcessLauncher>();
    // pgrep finds 10 and 11; 11 is gone before its start time can be read.
    launcher->respond = [](const LaunchSpec&) { return FakeProcessLauncher::Script{0, "10\n11\n", ""}; };
    ProcessDiscovery discovery(launcher, table);

    const auto found = discovery.schedulerPIDs("/opt/engine");
    EXPECT_EQ(found, (ProcessDiscovery::PIDs{{10, 1000, 0}}));

    table->add(10, 1, "/usr/bin/editor", 1005);  // the engine exited and its id was reused
    discovery.signalPIDs(found, SIGKILL, "SIGKILL");
    EXPECT_TRUE(table->signalsSent.empty());
    EXPECT_TRUE(log.lines().empty());
}

// lsof is attempted on every call but its launch failure is logged only once, while the other
// search still yields PID 10 each time.
TEST(ProcessDiscoveryTest, AMissingLsofIsLoggedOnceWhilePgrepStillFindsTheServer) {
    LogCapture log;
    auto table = std::make_shared<FakeProcessTable>();
    table->add(10, 1, "/opt/engine/runtime/node", 1000);
    auto launcher = std::make_shared<FakeProcessLauncher>();
    launcher->respond = [](const LaunchSpec& spec) {
        FakeProcessLauncher::Script script{0, "10\n", ""};
        if (spec.executable == "/usr/bin/lsof") script.launchError = Error("Pellora.Process", 2, "No such file or directory");
        return script;
    };
    ProcessDiscovery discovery(launcher, table);
    // The supervisor asks again every few seconds.
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(discovery.serverPIDs("/opt/engine", 9700), (ProcessDiscovery::PIDs{{10, 1000, 0}}));
    }
    EXPECT_EQ(launcher->launchesOf("/usr/bin/lsof").size(), 3u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[shell] ProcessDiscovery: failed to run /usr/bin/lsof: No such file or directory"}));
}
