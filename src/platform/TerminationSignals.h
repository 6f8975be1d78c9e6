// Requests from outside to end the process now: a shutdown, a log-out that does not wait,
// an interrupt from the terminal. They are heard on the main loop, never inside a signal
// handler, so the handler may do anything the main thread may. Main thread only; owned
// by main().
#pragma once

#include <functional>
#include <string>

namespace pellora {

class TerminationSignals {
public:
    virtual ~TerminationSignals() = default;
    // Calls `heard` with the request's name ("SIGTERM", ...) every time one arrives.
    virtual void watch(std::function<void(const std::string& name)> heard) = 0;
};

}  // namespace pellora
