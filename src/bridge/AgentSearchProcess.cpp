#include "bridge/AgentSearchProcess.h"

#include <csignal>
#include <utility>

#include "bridge/AgentSearchOutcome.h"
#include "browser/BrowserResponse.h"

namespace pellora {

AgentSearchProcess::AgentSearchProcess(std::shared_ptr<ChildProcess> child, Finished finished)
    : child_(std::move(child)), finished_(std::move(finished)) {}

// A forgotten search's worker must not wait on: its read and its wait for the exit end.
AgentSearchProcess::~AgentSearchProcess() {
    if (work_) work_->cancel();
    child_->stopReading();
}

std::shared_ptr<AgentSearchProcess> AgentSearchProcess::launch(ProcessLauncher& launcher, const LaunchSpec& spec,
                                                               Finished finished) {
    std::shared_ptr<ChildProcess> child = launcher.launch(spec);
    return std::make_shared<AgentSearchProcess>(std::move(child), std::move(finished));
}

void AgentSearchProcess::begin(WorkQueue& queue, std::string input) {
    auto keepAlive = shared_from_this();  // the owner may forget it when it finishes at once
    auto result = std::make_shared<Result>();
    try {
        work_ = queue.dispatch(
            [child = child_, input = std::move(input), stop = stopRequested_, result](WorkContext& context) {
                run(*child, input, context, *stop, *result);
            },
            [weak = weak_from_this(), result] {
                if (auto self = weak.lock()) self->finish(*result);
            });
    } catch (...) {
        child_->sendSignal(SIGTERM);
        throw;
    }
    if (!finished_) return;  // already answered
    deadline_ = EventLoop::main().startTimer(kTimeLimit, false, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->terminate();
    });
}

bool AgentSearchProcess::isRunning() const { return !child_->terminationStatus().has_value(); }

void AgentSearchProcess::terminate() {
    terminated_ = true;
    stopRequested_->store(true);
    if (isRunning()) child_->sendSignal(SIGTERM);
    // Also when the tool is gone: a process it left behind may hold the output open.
    child_->stopReading();
}

// --- On the worker ---------------------------------------------------------------------------

void AgentSearchProcess::run(ChildProcess& child, const std::string& input, WorkContext& context,
                             const std::atomic<bool>& stopRequested, Result& result) {
    const bool written = child.writeInput(input);
    result.inputDelivered = child.closeInput() && written;
    std::string output;
    bool withinCap = false;
    if (result.inputDelivered) {
        withinCap = readOutput(child, output);
    }
    // A tool without its whole request, or with more to say than is read, would wait on
    // its pipes until the deadline.
    if (!withinCap) child.sendSignal(SIGTERM);
    if (!waitForExit(child, context, stopRequested, !withinCap)) return;
    result.status = child.terminationStatus().value_or(-1);
    if (withinCap && result.status == 0) result.outcome = agentSearchOutcome(output);
}

// Reads standard output to its end; false, with the read stopped, once it would pass the cap.
bool AgentSearchProcess::readOutput(ChildProcess& child, std::string& output) {
    while (true) {
        std::string chunk = child.readAvailable(ChildProcess::Stream::standardOutput);
        if (chunk.empty()) return true;
        if (chunk.size() > kAgentSearchMaxOutputBytes - output.size()) return false;
        output += chunk;
    }
}

// Waits for the tool's exit; once it was sent SIGTERM (`terminated`, or the search was ended
// or forgotten meanwhile) for kKillGrace, kills it. Time is counted in unanswered waits, so a
// clock set back or forward changes nothing. False when the search was forgotten.
bool AgentSearchProcess::waitForExit(ChildProcess& child, WorkContext& context,
                                     const std::atomic<bool>& stopRequested, bool terminated) {
    constexpr int kWaitsBeforeKill = static_cast<int>(kKillGrace / kExitPollInterval);
    int waitsSinceTerminated = 0;
    while (!child.waitForExit(kExitPollInterval)) {
        if (!terminated && (context.isCancelled() || stopRequested.load())) {
            child.sendSignal(SIGTERM);  // a forgotten search was not told to its tool yet
            terminated = true;
        } else if (terminated && ++waitsSinceTerminated >= kWaitsBeforeKill) {
            child.sendSignal(SIGKILL);
            child.waitUntilExit();
            break;
        }
    }
    return !context.isCancelled();
}

// --- Back on the main thread -----------------------------------------------------------------

void AgentSearchProcess::finish(const Result& result) {
    if (!finished_) return;
    deadline_.invalidate();
    Json response;
    if (terminated_) {
        response = browserFailure("agent_search_failed");
    } else if (!result.inputDelivered) {
        response = browserFailure("agent_search_unavailable");
    } else if (result.status == 0 && result.outcome) {
        response = browserSuccess(*result.outcome);
    } else {
        response = browserFailure("agent_search_failed");
    }
    auto finished = std::exchange(finished_, nullptr);
    finished(*this, std::move(response));
}

}  // namespace pellora
