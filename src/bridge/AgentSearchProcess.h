// One agent search in flight: the search tool's child process, the worker that hands it
// the request and reads its answer, and the deadline after which it is terminated. The
// answer comes back on the main thread: the tool's outcome, or the failure code.
//
// Created, ended and destroyed on the main thread by the bridge handler, which holds the
// only strong reference while the search is its window's; the worker shares only the child
// and its own result, and the deadline and the completion hold the search weakly, so a
// search the handler has forgotten answers nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/EventLoop.h"
#include "base/Json.h"
#include "platform/ProcessLauncher.h"
#include "platform/WorkQueue.h"

namespace pellora {

class AgentSearchProcess : public std::enable_shared_from_this<AgentSearchProcess> {
public:
    static constexpr Duration kTimeLimit = std::chrono::seconds(50);
    // How often a worker waiting for the tool's exit looks whether it was cancelled.
    static constexpr std::chrono::milliseconds kExitPollInterval{250};
    static constexpr std::chrono::milliseconds kKillGrace{3000};

    // Called once on the main thread with the answer for the page, unless the search was
    // destroyed first.
    using Finished = std::function<void(AgentSearchProcess& search, Json response)>;

    AgentSearchProcess(std::shared_ptr<ChildProcess> child, Finished finished);
    ~AgentSearchProcess();
    AgentSearchProcess(const AgentSearchProcess&) = delete;
    AgentSearchProcess& operator=(const AgentSearchProcess&) = delete;

    // Launches the tool of `spec`. Throws pellora::Error when it cannot be launched.
    static std::shared_ptr<AgentSearchProcess> launch(ProcessLauncher& launcher, const LaunchSpec& spec,
                                                      Finished finished);
    // Starts the worker that writes `input` to the tool, closes its input, reads its answer
    // and waits for its exit, and the deadline. The owner records the search first: a
    // queue that runs work at once finishes it inside this call. Throws when no worker can
    // start (the tool is terminated then and nothing is answered).
    void begin(WorkQueue& queue, std::string input);

    bool isRunning() const;
    // Ends the search: the tool is terminated while it runs and the read ends, so the answer
    // is "agent_search_failed".
    void terminate();

private:
    // What the worker learnt of the tool.
    struct Result {
        bool inputDelivered = false;
        std::int32_t status = -1;
        std::optional<Json> outcome;  // the answer's data; absent unless the output qualified
    };

    static void run(ChildProcess& child, const std::string& input, WorkContext& context,
                    const std::atomic<bool>& stopRequested, Result& result);
    static bool readOutput(ChildProcess& child, std::string& output);
    static bool waitForExit(ChildProcess& child, WorkContext& context, const std::atomic<bool>& stopRequested,
                            bool terminated);
    void finish(const Result& result);

    std::shared_ptr<ChildProcess> child_;
    Finished finished_;
    std::shared_ptr<WorkContext> work_;
    Timer deadline_;
    bool terminated_ = false;
    // Set on the main thread when the search is ended; the worker then sees the tool out.
    std::shared_ptr<std::atomic<bool>> stopRequested_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace pellora
