// The longest stall of the main loop while the local Engine is started, found ready and
// stopped through its tool, measured as the largest gap between 1 ms main-loop ticks,
// against the largest gap of the same loop left idle for as long (its own jitter). The
// Engine is a small one: a tool that starts a Node server and scheduler from
// runtime/node and stops them. Prints the gaps and their ratio; the target is no gap
// over 16 ms (one frame).
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "MainLoopStall.h"
#include "base/Task.h"
#include "base/Uuid.h"
#include "engine/EngineManager.h"
#include "platform/linux/net/CurlHttpClient.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/ThreadWorkQueue.h"

using namespace pellora;
using Clock = std::chrono::steady_clock;

namespace {

// The engine's tool script. DIR is the directory above bin; `start` launches the server and
// scheduler in the background with the copied runtime and records each pid in a file, and `stop`
// kills both recorded pids.
constexpr const char* kTool = R"(#!/bin/sh
DIR=$(cd "$(dirname "$0")/.." && pwd)
case "$1" in
start)
  "$DIR/runtime/node" "$DIR/server.js" </dev/null >/dev/null 2>&1 &
  echo $! > "$DIR/server.pid"
  "$DIR/runtime/node" "$DIR/scheduler.js" </dev/null >/dev/null 2>&1 &
  echo $! > "$DIR/scheduler.pid"
  ;;
stop) kill $(cat "$DIR/server.pid" "$DIR/scheduler.pid") 2>/dev/null ;;
esac
)";

// The server takes its port from BENCH_PORT in its environment and listens on loopback only.
constexpr const char* kServer =
    "require('http').createServer((q, r) => r.end('ok')).listen(Number(process.env.BENCH_PORT), '127.0.0.1');\n";

class SmallEngine {
public:
    SmallEngine() {
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_directories(dir_ / "runtime");
        // The tool is written before its permissions are set, and owner_all replaces the default
        // mode so the script is executable.
        std::ofstream(dir_ / "bin" / "pellora") << kTool;
        std::filesystem::permissions(dir_ / "bin" / "pellora", std::filesystem::perms::owner_all);
        std::ofstream(dir_ / "server.js") << kServer;
        std::ofstream(dir_ / "scheduler.js") << "setInterval(() => {}, 1000);\n";
        std::ofstream(dir_ / ".env") << "PORT=" << port_ << "\n";
        std::error_code error;
        // A hard link is tried first; if it fails, for example across filesystems, a full copy is
        // made instead, and copy_file throws if that fails too.
        std::filesystem::create_hard_link("/usr/bin/node", dir_ / "runtime" / "node", error);
        if (error) std::filesystem::copy_file("/usr/bin/node", dir_ / "runtime" / "node");
    }
    // dir_ is the "engine" directory inside a per-run UUID directory, so removing its parent takes
    // the whole temporary tree.
    ~SmallEngine() { std::filesystem::remove_all(dir_.parent_path()); }

    std::shared_ptr<EngineManager> manager(std::shared_ptr<WorkQueue> queue) const {
        EngineManager::Ports ports;
        ports.processTable = std::make_shared<LinuxProcessTable>();
        ports.launcher = std::make_shared<LinuxProcessLauncher>();
        ports.http = std::make_shared<CurlHttpClient>();
        ports.utilityQueue = std::move(queue);
        ports.locator = InstallLocator::production();
        // The lambda captures this, so the SmallEngine must outlive the manager it returns.
        ports.locator.environment = [this] {
            return std::map<std::string, std::string>{{"PELLORA_DIR", dir_.string()},
                                                      {"PATH", "/usr/bin:/bin"},
                                                      {"BENCH_PORT", std::to_string(port_)}};
        };
        ports.temporaryDirectory = dir_.parent_path();
        return std::make_shared<EngineManager>(std::move(ports));
    }

private:
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("pellora-bench-" + makeUuidString()) / "engine";
    // The port is derived from the pid to keep concurrent runs apart: pid 12345 gives 19345, and
    // the range is 19000 to 19999.
    int port_ = 19000 + static_cast<int>(::getpid() % 1000);
};

// stop runs whether or not the wait reported ready, so the Node processes are always asked to end
// before done is set.
Task<void> startAndStop(std::shared_ptr<EngineManager> manager, bool& ready, bool& done) {
    co_await manager->start();
    ready = co_await manager->waitUntilReady(15);
    co_await manager->stop();
    done = true;
}

}  // namespace

int main() {
    GLibEventLoop loop;
    MainLoopScope scope(loop);
    auto queue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    SmallEngine engine;

    bool ready = false;
    bool done = false;
    const auto started = Clock::now();
    spawn(startAndStop(engine.manager(queue), ready, done));
    // The loop is driven only by largestTickGapMs, so the coroutine advances while the gaps are
    // measured.
    const double engineGap = largestTickGapMs([&] { return !done; });
    const auto took = Clock::now() - started;

    // The idle measurement lasts exactly as long as the engine run did, so both gaps cover the
    // same span.
    const auto idleUntil = Clock::now() + took;
    const double idleGap = largestTickGapMs([&] { return Clock::now() < idleUntil; });

    std::printf("Engine started%s and stopped through the tool in %.2f s\n", ready ? ", ready" : " (never ready)",
                std::chrono::duration<double>(took).count());
    std::printf("longest main-loop stall: %.1f ms vs %.1f ms idle (ratio %.2f; target: no gap over 16 ms)\n",
                engineGap, idleGap, idleGap > 0 ? engineGap / idleGap : 0.0);
    return ready ? 0 : 1;
}
