// Port: being told, on the main loop, the moment a process ends, so that a supervisor need
// not poll for it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pellora {

class ProcessExitWatcher {
public:
    // Ends the watching when dropped; the callback is not called after that.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~ProcessExitWatcher() = default;

    // Calls `onExit` once on the main loop when process `pid` has ended; for a process that
    // is already gone, on the loop's next turn. Null when this process cannot be watched
    // (the caller then relies on its own polling).
    virtual std::unique_ptr<Watch> watch(std::int32_t pid, std::function<void()> onExit) = 0;
};

}  // namespace pellora
