#include "engine/StartupProcess.h"

#include <deque>
#include <mutex>
#include <thread>

#include "base/EventLoop.h"
#include "engine/DescendantTracker.h"
#include "engine/DiagnosticTail.h"
#include "engine/PauseUnlessExited.h"
#include "engine/ProgressLineReader.h"

namespace pellora {

namespace {

constexpr auto kExitPoll = std::chrono::milliseconds(100);

// Progress lines on their way from the reader thread to the main thread, in order. The
// reader posts a delivery per line; the run delivers what is left before it returns and
// then closes the box, so no line reaches the caller after the run ended.
class LineBox {
public:
    explicit LineBox(std::function<void(std::string)> onLine) : onLine_(std::move(onLine)) {}

    // Any thread.
    void push(std::string line) {
        std::lock_guard lock(mutex_);
        if (!closed_) lines_.push_back(std::move(line));
    }
    // Main thread: hands every waiting line to the caller.
    void deliver() {
        for (auto line = take(); line; line = take()) {
            if (onLine_) onLine_(std::move(*line));
        }
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        lines_.clear();
    }

private:
    std::optional<std::string> take() {
        std::lock_guard lock(mutex_);
        if (closed_ || lines_.empty()) return std::nullopt;
        auto line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    std::function<void(std::string)> onLine_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool closed_ = false;
};

// Closes the box however the run ends, also by cancellation.
struct ClosesBox {
    std::shared_ptr<LineBox> box;
    ~ClosesBox() { box->close(); }
};

// Reads one pipe to its end, appending every chunk to the tail (and to `lines` if given).
void drain(ChildProcess& child, ChildProcess::Stream stream, DiagnosticTail& tail,
           ProgressLineReader* lines) {
    for (std::string chunk; !(chunk = child.readAvailable(stream)).empty();) {
        tail.append(chunk);
        if (lines) lines->feed(chunk);
    }
    if (lines) lines->finish();
}

// The blocking run on the worker: launch, read both pipes on threads of their own, wait
// for the exit and for both readers, following the installer's descendants meanwhile (into
// `followed`). When the work is cancelled it stops reading and waiting; the caller ends
// the followed processes.
StartupProcess::Output runBlocking(ProcessLauncher& launcher, const UpdateProcessTree& tree,
                                   const StartupProcess::ThreadStarter& startReader, const LaunchSpec& spec,
                                   const ProgressLineReader::Handler& deliver, UpdateProcessTree::IdentitySet& followed,
                                   WorkContext& work) {
    DescendantTracker tracker(tree.table());
    auto child = launcher.launch(spec);
    if (auto identity = tree.identity(child->pid())) tracker.follow(*identity);
    DiagnosticTail tail;
    ProgressLineReader lines(deliver);
    std::thread outputReader;
    std::thread errorReader;
    const auto stopReaders = [&] {
        child->stopReading();
        if (outputReader.joinable()) outputReader.join();
        if (errorReader.joinable()) errorReader.join();
    };
    try {
        outputReader = startReader([&] { drain(*child, ChildProcess::Stream::standardOutput, tail, &lines); });
        errorReader = startReader([&] { drain(*child, ChildProcess::Stream::standardError, tail, nullptr); });
    } catch (...) {
        // No thread for a reader (the system is out of them): a failed run, not a crash.
        stopReaders();
        throw;
    }
    StartupProcess::Output output;
    std::optional<std::int32_t> status;
    while (!(status = child->terminationStatus())) {
        tracker.look();
        if (!pauseUnlessExited(*child, work, kExitPoll)) break;
    }
    tracker.look();
    followed = tracker.followed();
    if (!status) {
        stopReaders();
        return output;  // cancelled: the result is dropped
    }
    outputReader.join();
    errorReader.join();
    output.status = *status;
    output.diagnostics = tail.text();
    return output;
}

}  // namespace

std::thread StartupProcess::startThread(std::function<void()> body) { return std::thread(std::move(body)); }

StartupProcess::StartupProcess(std::shared_ptr<ProcessLauncher> launcher, std::shared_ptr<ProcessTable> processTable,
                               std::shared_ptr<WorkQueue> queue, ThreadStarter startReader)
    : launcher_(std::move(launcher)),
      processTree_(std::make_shared<UpdateProcessTree>(std::move(processTable))),
      queue_(std::move(queue)),
      startReader_(std::move(startReader)) {}

Task<StartupProcess::Output> StartupProcess::run(std::string executable, std::vector<std::string> arguments,
                                                 Environment environment,
                                                 std::function<void(std::string)> onLine) const {
    LaunchSpec spec;
    spec.executable = std::move(executable);
    spec.arguments = std::move(arguments);
    spec.environment = std::move(environment);
    spec.standardOutput = StdioTarget::pipe();
    spec.standardError = StdioTarget::pipe();
    auto box = std::make_shared<LineBox>(std::move(onLine));
    ClosesBox closes{box};
    EventLoop* loop = &EventLoop::main();
    ProgressLineReader::Handler deliver = [box, loop](const std::string& line) {
        box->push(line);
        loop->postFromAnyThread([box] { box->deliver(); });
    };
    auto followed = std::make_shared<UpdateProcessTree::IdentitySet>();
    auto awaiter = offload(*queue_, [launcher = launcher_, tree = processTree_, startReader = startReader_,
                                     spec = std::move(spec), deliver, followed](WorkContext& work) {
        return runBlocking(*launcher, *tree, startReader, spec, deliver, *followed, work);
    });
    std::optional<Output> output;
    try {
        output = co_await awaiter;
    } catch (const CancelledError&) {
    }
    if (!output) {
        // Cancelled: nothing more reaches the caller, not even a line a reader had already
        // handed over; and the installer and whatever it started must not outlive the await
        // (the sync removes the files they work on).
        box->close();
        auto ending = processTree_->endCancelledRun(*queue_, *followed);
        co_await std::move(ending);
        throw CancelledError();
    }
    box->deliver();
    co_return std::move(*output);
}

}  // namespace pellora
