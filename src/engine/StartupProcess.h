// Runs an installer without a time limit, hands its progress lines to the caller as they
// arrive, and returns its exit status with the newest 64 KiB of everything it printed.
// The blocking run takes one worker of the default-priority queue plus one reader thread
// per output pipe; the readers share a DiagnosticTail. Called on the main thread; owned by
// whoever installs the Engine payload. It kills its child (and what the child started)
// only when the awaiting task is cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Task.h"
#include "engine/UpdateProcessTree.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProcessTable.h"
#include "platform/WorkQueue.h"

namespace pellora {

class StartupProcess {
public:
    struct Output {
        std::int32_t status = 0;
        std::string diagnostics;  // newest 65,536 bytes of both streams, UTF-8 with replacement
    };

    // Starts one reader thread running `body`; throws std::system_error when the system
    // cannot give it one.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
    static std::thread startThread(std::function<void()> body);

    // `processTable` follows the installer's descendants; `queue` is where the blocking run
    // waits (the default-priority queue); `startReader` starts the pipe readers.
    StartupProcess(std::shared_ptr<ProcessLauncher> launcher, std::shared_ptr<ProcessTable> processTable,
                   std::shared_ptr<WorkQueue> queue, ThreadStarter startReader = startThread);

    // `onLine` receives each valid progress line (prefix included) on the main thread, in
    // the order the lines completed, and never after the run returned. A non-zero status
    // is returned, not raised; launch errors are raised unchanged. Cancelling the awaiting
    // task stops reading, ends the installer and every process it started (SIGTERM, then
    // SIGKILL after 6 s) and then ends the run with CancelledError. A reader thread that
    // cannot be started fails the run with that error; the installer is left running unread.
    Task<Output> run(std::string executable, std::vector<std::string> arguments,
                     Environment environment, std::function<void(std::string)> onLine) const;

private:
    std::shared_ptr<ProcessLauncher> launcher_;
    std::shared_ptr<UpdateProcessTree> processTree_;
    std::shared_ptr<WorkQueue> queue_;
    ThreadStarter startReader_;
};

}  // namespace pellora
