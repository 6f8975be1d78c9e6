// Migrating off the old background service against a fake home with real processes: the
// agent files go, the old Engine's runtime and a listener running from the old directory
// are stopped, and a listener on the old port that is not the old Engine is left alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>

#include "ProcessTestSupport.h"
#include "engine/LegacyMigration.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "support/DriveTask.h"

using namespace pellora;
using namespace pellora::integration;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

// The address is value-initialised, so sin_port is zero and the kernel picks an unused loopback
// port, which getsockname reads back. The socket is then closed so the test's listener can bind
// that number, and migration is given it as the old port.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// True only while some process is listening on the loopback port, because only then does connect
// succeed.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class LegacyMigrationIntegrationTest : public ::testing::Test {
protected:
    // Both agent files go into the fake home before each test so that migration has something to
    // remove.
    LegacyMigrationIntegrationTest() {
        home.write(LegacyMigration::kServerAgent, "<plist version=\"1.0\"><dict/></plist>\n");
        home.write(LegacyMigration::kSchedulerAgent, "<plist version=\"1.0\"><dict/></plist>\n");
    }
    // Each started process is killed and reaped whether or not migration already stopped it, so no
    // sleeper outlives the test.
    void TearDown() override {
        for (auto& child : children) {
            child->sendSignal(SIGKILL);
            child->waitUntilExit();
        }
    }

    // Copies the real interpreter to `relative` inside the old installation, so that what
    // it runs shows that directory as its executable's home, as the old Engine's did.
    fs::path installProgram(const std::string& relative) const {
        auto target = installDir / relative;
        fs::create_directories(target.parent_path());
        // canonical resolves links, so the real interpreter binary is copied rather than a link
        // that points outside the installation.
        fs::copy_file(fs::canonical("/usr/bin/python3"), target);
        return target;
    }
    ChildProcess& start(const fs::path& python, const std::string& script) {
        LaunchSpec spec;
        spec.executable = python.string();
        spec.arguments = {"-c", script};
        children.push_back(launcher->launch(spec));
        return *children.back();
    }
    ChildProcess& listen(const fs::path& python) {
        auto& child = start(python, "import socket, time\n"
                                    "s = socket.socket()\n"
                                    "s.bind(('127.0.0.1', " + std::to_string(port) + "))\n"
                                    "s.listen()\n"
                                    "time.sleep(120)\n");
        // Polls every 10 ms for at most 500 rounds, about 5 seconds, and stops early once the port
        // accepts or the child has died, so a script that fails to bind ends the wait at once.
        for (int wait = 0; wait < 500 && !accepts(port) && isRunning(child.pid()); ++wait) ::usleep(10000);
        EXPECT_TRUE(accepts(port)) << "the listener did not come up";
        return child;
    }
    LegacyMigration::Result migrate() {
        LegacyMigration::Ports ports;
        ports.homeDirectory = [this] { return home.path(); };
        // propertyList always reports nothing, and pause ignores the requested duration and sleeps
        // 100 ms, which keeps the real-time waits short.
        ports.propertyList = [](const fs::path&) { return std::nullopt; };
        ports.launcher = launcher;
        ports.processTable = std::make_shared<LinuxProcessTable>();
        ports.queue = queue;
        ports.pause = [](std::chrono::milliseconds) { ::usleep(100000); };
        ports.legacyPort = port;
        LegacyMigration migration(std::move(ports));
        // Drives the migration task on the virtual loop in real time. A run that did not finish,
        // or that reported an error, fails here, and the empty default Result then makes the log
        // checks fail instead of crashing.
        auto outcome = runInRealTime(loop, migration.migrate(installDir));
        EXPECT_TRUE(outcome.finished && outcome.error.empty()) << outcome.error;
        return outcome.value.value_or(LegacyMigration::Result{});
    }

    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    // home must come before installDir, which is built from home.path(), just as loop comes before
    // the scope that takes it; members are initialised in declaration order.
    TempDir home;
    // Regular-expression characters in the path must not stop the runtime's pkill pattern.
    fs::path installDir = home.path() / "old pellora (1.2)+";
    int port = freePort();
    std::shared_ptr<LinuxProcessLauncher> launcher = std::make_shared<LinuxProcessLauncher>();
    std::shared_ptr<ThreadWorkQueue> queue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    std::vector<std::unique_ptr<ChildProcess>> children;
};

TEST_F(LegacyMigrationIntegrationTest, RemovesTheAgentsAndStopsTheOldEngineAndItsListener) {
    // Both programs are interpreter copies inside installDir, one at runtime/node and one serving
    // the old port from bin/server, so each runs from the old directory.
    auto& runtime = start(installProgram("runtime/node"), "import time\ntime.sleep(120)\n");
    auto& listener = listen(installProgram("bin/server"));

    const auto result = migrate();

    EXPECT_FALSE(fs::exists(home.path() / LegacyMigration::kServerAgent));
    EXPECT_FALSE(fs::exists(home.path() / LegacyMigration::kSchedulerAgent));
    const std::string server = (home.path() / LegacyMigration::kServerAgent).string();
    EXPECT_TRUE(contains(result.log, "removed " + server));
    // launchctl does not exist here: the unload cannot be launched.
    EXPECT_TRUE(contains(result.log, "launchctl unload " + server + ": exit -1"));
    EXPECT_TRUE(waitUntilGone(runtime.pid()));
    EXPECT_TRUE(waitUntilGone(listener.pid()));
    // The log must name the listener's id and the old port; on failure the whole log is printed.
    EXPECT_TRUE(contains(result.log, "killed stuck PID " + std::to_string(listener.pid()) + " on :" +
                                         std::to_string(port)))
        << ::testing::PrintToString(result.log);
}

TEST_F(LegacyMigrationIntegrationTest, LeavesAForeignListenerOnTheOldPortAloneAndSaysSo) {
    // Here the system interpreter itself holds the port, so its executable lies outside
    // installDir, and migration must neither kill it nor free the port.
    auto& foreign = listen("/usr/bin/python3");

    const auto result = migrate();

    EXPECT_TRUE(isRunning(foreign.pid()));
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(contains(result.log, "left PID " + std::to_string(foreign.pid()) + " on :" + std::to_string(port) +
                                         " alone: not running from " + installDir.string()))
        << ::testing::PrintToString(result.log);
}

}  // namespace
