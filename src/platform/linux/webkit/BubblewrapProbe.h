// Whether WebKit's bubblewrap sandbox can start a web process here. WebKit aborts the whole
// application when bwrap fails to start one, so a browser profile turns the sandbox on
// only after bwrap has been seen to start a child in the namespaces the sandbox uses.
//
// The probe runs bwrap once on a thread of its own, started with the browser runtime; its
// answer reaches the main thread through the main loop, where it is logged once
// ("[Browser] sandbox on", or "[Browser] sandbox off (<reason>)") and handed to everyone
// waiting for it. Nothing ever blocks on it. Owned by the browser engine (main thread);
// destroying it waits for the probe's thread, which ends within kProbeLimit.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace pellora {

class BubblewrapProbe {
public:
    static constexpr const char* kStandardProgram = "/usr/bin/bwrap";
    // A bwrap that has not exited by then is killed and counts as failed.
    static constexpr std::chrono::seconds kProbeLimit{5};

    explicit BubblewrapProbe(std::filesystem::path program = kStandardProgram);
    ~BubblewrapProbe();
    BubblewrapProbe(const BubblewrapProbe&) = delete;
    BubblewrapProbe& operator=(const BubblewrapProbe&) = delete;

    // Starts the probe; later calls do nothing.
    void start();
    // Calls `then` with whether the sandbox may be turned on: at once when the answer is
    // in, else from the main loop once it arrives. Starts the probe if needed.
    void whenAnswered(std::function<void(bool sandboxWorks)> then);

    struct State;

private:
    std::filesystem::path program_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace pellora
