// The quit flow's in-flight request over the real HTTP client against a scripted loopback
// Engine: slow, silent, trickling, failing and oversized answers all count as unavailable
// within about the one-second limit.
#include <gtest/gtest.h>

#include <fstream>

#include "support/DriveTask.h"
#include "../platform/ScriptedHttpServer.h"
#include "../platform/TempHome.h"
#include "engine/EngineManager.h"
#include "fakes/FakeApplication.h"
#include "platform/linux/net/CurlHttpClient.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "shell/QuitCoordinator.h"

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

// The route the coordinator requests, served by the scripted server.
constexpr const char* kPath = "/api/pellora/system/inflight";

class InFlightCountsTest : public ::testing::Test {
protected:
    InFlightCountsTest() {
        // A minimal install tree: a placeholder bin/pellora and a .env whose PORT points the
        // manager at the scripted server.
        std::filesystem::create_directories(installDir / "bin");
        std::ofstream(installDir / "bin" / "pellora") << "#!/bin/sh\n";
        std::ofstream(installDir / ".env") << "PORT=" << server.port() << "\n";
        EngineManager::Ports ports;
        ports.processTable = std::make_shared<LinuxProcessTable>();
        ports.launcher = std::make_shared<LinuxProcessLauncher>();
        ports.http = std::make_shared<CurlHttpClient>();
        ports.utilityQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
        ports.locator = InstallLocator::production();
        // The PELLORA_DIR override and the temporary home make the locator find installDir and
        // nothing on the real machine.
        ports.locator.environment = [this] {
            return std::map<std::string, std::string>{{"PELLORA_DIR", installDir.string()}};
        };
        ports.locator.homeDirectory = [this] { return temp.path(); };
        manager = std::make_shared<EngineManager>(std::move(ports));
        coordinator = std::make_shared<QuitCoordinator>(
            manager, std::weak_ptr<TrayController>(), nullptr,
            QuitCoordinator::Environment{alerts, application, nullptr});
    }

    Outcome<QuitCoordinator::InFlightCounts> fetchCounts() {
        // The coordinator gets a 1.0-second limit. runInRealTime stops the wait after 10 seconds
        // so a hang fails instead of blocking.
        return runInRealTime(loop, coordinator->fetchInFlightCounts(1.0), 10s);
    }

    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    TempDir temp;
    // This depends on `temp` being declared, and so built, before it.
    std::filesystem::path installDir = temp.path() / "engine";
    ScriptedHttpServer server;
    std::shared_ptr<EngineManager> manager;
    FakeAlerts alerts;
    FakeApplication application;
    std::shared_ptr<QuitCoordinator> coordinator;
};

TEST_F(InFlightCountsTest, AQuickAnswerIsCounted) {
    server.route(kPath, ScriptedHttpServer::answer(200, R"({"sessions_active":2,"works_in_progress":5})"));
    auto outcome = fetchCounts();
    ASSERT_TRUE(outcome.value) << outcome.error;
    EXPECT_TRUE(outcome.value->available);
    EXPECT_EQ(outcome.value->sessions, 2);
    EXPECT_EQ(outcome.value->works, 5);
}

TEST_F(InFlightCountsTest, SlowSilentTricklingFailingOrHugeAnswersAreUnavailableWithinTheLimit) {
    const std::string body = R"({"sessions_active":2,"works_in_progress":5})";
    // 4 << 20 is 4,194,304 bytes of padding, which makes the body more than 4 MiB.
    const std::string huge = R"({"sessions_active":2,"works_in_progress":5,"pad":")" + std::string(4 << 20, 'x') + "\"}";
    // The header announces 4000 bytes. They then arrive as 40 chunks of 100 bytes, one every 100
    // ms, over 4 seconds. The connection never goes quiet, so only the overall limit can end it.
    ScriptedHttpServer::Script trickle = {{0ms, ScriptedHttpServer::head(200, 4000)}};
    for (int i = 0; i < 40; ++i) trickle.push_back({100ms, std::string(100, ' ')});
    struct Row {
        const char* name;
        ScriptedHttpServer::Script script;
    };
    const Row rows[] = {
        {"after 2 s", {{2000ms, ScriptedHttpServer::head(200, body.size()) + body}}},
        {"never", ScriptedHttpServer::silence()},
        {"trickle", trickle},
        {"500", ScriptedHttpServer::answer(500, body)},
        {"garbage", ScriptedHttpServer::answer(200, "\x01\x02garbage")},
        {"megabytes", ScriptedHttpServer::answer(200, huge)},
        {"hang-up", ScriptedHttpServer::hangUp()},
    };
    for (const auto& row : rows) {
        server.route(kPath, row.script);
        auto outcome = fetchCounts();
        ASSERT_TRUE(outcome.value) << row.name << ": " << outcome.error;
        EXPECT_FALSE(outcome.value->available) << row.name;
        // The 1-second limit plus a margin. The limit must cut the request short, not just mark it
        // unavailable afterwards.
        EXPECT_LT(outcome.took, 1.9s) << row.name;
    }
}

}  // namespace
