// How much one look at the user's processes costs against what a user of the shell tools
// would run instead (`ps -ax -o pid=,ppid=,comm=`), with at least 300 processes present;
// and how much CPU the time-limited child runner spends per second while it waits on a
// sleeping child. The look is the one every caller takes (which processes run from an
// installation), measured twice: with nothing running from the installation, the usual
// case, where each process's executable settles it; and with a process running from
// there, when the look goes on to follow that process's children. Prints the ratios at the
// end, in wall time and in CPU time (its own against the ps run's), since on a loaded
// machine the wall times mostly show how long each waited for a core.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/Task.h"
#include "base/VirtualEventLoop.h"
#include "engine/LifecycleProcess.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "engine/UpdateProcessTree.h"

using namespace pellora;

namespace {

auto launcher = std::make_shared<LinuxProcessLauncher>();
auto table = std::make_shared<LinuxProcessTable>();

// Sleeping children that bring the machine to at least `wanted` processes.
class Crowd {
public:
    explicit Crowd(int wanted) {
        int present = table->countProcesses(table->currentUserId());
        for (int i = present; i < wanted; ++i) {
            LaunchSpec spec;
            spec.executable = "/bin/sleep";
            spec.arguments = {"600"};
            children_.push_back(launcher->launch(spec));
        }
    }
    ~Crowd() {
        for (auto& child : children_) child->sendSignal(SIGKILL);
        for (auto& child : children_) child->waitUntilExit();
    }

private:
    std::vector<std::unique_ptr<ChildProcess>> children_;
};

struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;
};
Measured gLook;
Measured gLookRunning;
Measured gPs;

double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times the benchmark's loop, wall and CPU of `who`, per iteration.
template <typename Body>
Measured measure(benchmark::State& state, int who, Body body) {
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = cpuSeconds(who);
    for (auto _ : state) body();
    const auto iterations = static_cast<double>(state.iterations());
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / iterations,
            (cpuSeconds(who) - cpuStarted) / iterations};
}

// An installation directory, with a copy of `sleep` running from it when `occupied`.
class Installation {
public:
    explicit Installation(bool occupied)
        : dir_(std::filesystem::temp_directory_path() / ("pellora-bench-engine-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        if (!occupied) return;
        const auto sleeper = dir_ / "sleep";
        std::filesystem::copy_file("/bin/sleep", sleeper, std::filesystem::copy_options::overwrite_existing);
        LaunchSpec spec;
        spec.executable = sleeper.string();
        spec.arguments = {"600"};
        child_ = launcher->launch(spec);
    }
    ~Installation() {
        if (child_) {
            child_->sendSignal(SIGKILL);
            child_->waitUntilExit();
        }
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<ChildProcess> child_;
};

void lookAt(benchmark::State& state, bool occupied, Measured& result) {
    UpdateProcessTree tree(table);
    const Installation installation(occupied);
    std::size_t found = 0;
    result = measure(state, RUSAGE_THREAD, [&] { found = tree.processes(installation.path(), {}).size(); });
    state.counters["found"] = static_cast<double>(found);
}

void BM_LookAtAnIdleInstallation(benchmark::State& state) { lookAt(state, false, gLook); }
void BM_LookAtARunningInstallation(benchmark::State& state) { lookAt(state, true, gLookRunning); }

void BM_PsBaseline(benchmark::State& state) {
    gPs = measure(state, RUSAGE_CHILDREN, [] {
        LaunchSpec spec;
        spec.executable = "/bin/ps";
        spec.arguments = {"-ax", "-o", "pid=,ppid=,comm="};
        spec.standardOutput = StdioTarget::pipe();
        auto child = launcher->launch(spec);
        std::string output;
        for (std::string chunk; !(chunk = child->readAvailable(ChildProcess::Stream::standardOutput)).empty();) {
            output += chunk;
        }
        child->waitUntilExit();
        benchmark::DoNotOptimize(output);
    });
}

void printRatio(const char* name, const Measured& measured) {
    std::printf("%s / ps run: %.3f (%.3f ms vs %.3f ms; target at most 0.1)\n", name, measured.seconds / gPs.seconds,
                measured.seconds * 1e3, gPs.seconds * 1e3);
    std::printf("%s / ps run in CPU time: %.3f (%.3f ms vs %.3f ms)\n", name, measured.cpuSeconds / gPs.cpuSeconds,
                measured.cpuSeconds * 1e3, gPs.cpuSeconds * 1e3);
}

// CPU time per second of waiting while `sleep 3` runs through the runner, on a loop whose
// clock follows the real clock: the runner's own (its worker's, everything but the main
// thread) and the whole process's. The main thread here wakes every 20 ms to move the
// loop's clock, which the application's loop does not do, so the runner's share is the
// figure that meets the target and the total shows what the harness adds.
struct WaitingCost {
    double runner = 0;
    double total = 0;
};

WaitingCost lifecycleCpuPerSecond() {
    VirtualEventLoop loop;
    MainLoopScope scope(loop);
    auto tree = std::make_shared<UpdateProcessTree>(table);
    auto queue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    LifecycleProcess runner({launcher, table, tree, queue});
    bool finished = false;
    spawn([](LifecycleProcess& run, bool& done) -> Task<void> {
        auto task = run.run("/bin/sleep", {"3"}, Environment{{"PATH", "/usr/bin:/bin"}}, 30);
        co_await std::move(task);
        done = true;
    }(runner, finished));
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const double mainStart = cpuSeconds(RUSAGE_THREAD);
    const auto started = std::chrono::steady_clock::now();
    const Duration virtualStart = loop.uptime();
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto real = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started);
        loop.advance(real - (loop.uptime() - virtualStart));
        loop.runUntilIdle();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double total = cpuSeconds(RUSAGE_SELF) - cpuStart;
    const double mainThread = cpuSeconds(RUSAGE_THREAD) - mainStart;
    return {(total - mainThread) / wall, total / wall};
}

}  // namespace

BENCHMARK(BM_LookAtAnIdleInstallation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookAtARunningInstallation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsBaseline)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    WaitingCost waiting;
    {
        Crowd crowd(320);
        benchmark::RunSpecifiedBenchmarks();
        waiting = lifecycleCpuPerSecond();
    }
    benchmark::Shutdown();
    if (gPs.seconds > 0) {
        if (gLook.seconds > 0) printRatio("look with nothing running from the installation", gLook);
        if (gLookRunning.seconds > 0) {
            printRatio("look with a process running from it (its children followed)", gLookRunning);
        }
    }
    std::printf("LifecycleProcess waiting on a sleeping child: %.1f ms CPU per second (%.2f%% of one core; "
                "target at most 2%%); with the harness's 50 wake-ups a second: %.1f ms\n",
                waiting.runner * 1e3, waiting.runner * 100, waiting.total * 1e3);
    return 0;
}
