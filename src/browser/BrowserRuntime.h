// The process-wide native browser runtime: starts the browser engine once before the
// application runs, shuts it down in order when the application ends (a bounded wait for
// closing browsers, then every restore guard armed in the run marked clean), and keeps
// the state every controller reads: whether the engine is up or shutting down, why a
// start failed, how many browsers live, and which guards this process armed.
//
// Main thread only. One per process, owned by main() for the whole run; controllers hold
// it by reference. The engine drives itself from the main loop, so nothing pumps it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/EventLoop.h"
#include "browser/ArmedGuardRegistry.h"
#include "platform/BrowserEngine.h"

namespace pellora {

class BrowserRuntime {
public:
    static constexpr Duration kShutdownWait = std::chrono::seconds(5);
    static constexpr Duration kShutdownPollInterval = std::chrono::milliseconds(10);

    // `rootCachePath` is the "Browser" folder in Pellora's application support place.
    BrowserRuntime(BrowserEngine& engine, EventLoop& loop, std::filesystem::path rootCachePath);
    BrowserRuntime(const BrowserRuntime&) = delete;
    BrowserRuntime& operator=(const BrowserRuntime&) = delete;

    // "$XDG_DATA_HOME/pellora/Browser".
    static std::filesystem::path standardRootCachePath();

    // True when the engine is up. Starting again after success answers true; after
    // shutdown, false.
    bool start();
    // Idempotent.
    void shutdown();

    bool initialized() const { return initialized_; }
    bool shuttingDown() const { return shuttingDown_; }
    // "cef_framework_unavailable" or "cef_initialize_failed" after a failed start.
    const std::optional<std::string>& browserRuntimeLastError() const { return lastError_; }
    std::string browserRuntimeVersion() const { return engine_.version(); }

    int liveBrowserCount() const { return liveBrowsers_; }
    void browserCreated() { ++liveBrowsers_; }
    void browserClosed();

    ArmedGuardRegistry& armedGuardRegistry() { return armedGuards_; }
    BrowserEngine& engine() { return engine_; }
    const std::filesystem::path& rootCachePath() const { return rootCachePath_; }
    std::filesystem::path globalCachePath() const { return rootCachePath_ / "Profiles" / "default"; }

private:
    void waitForClosingBrowsers();
    void markArmedGuardsClean();

    BrowserEngine& engine_;
    EventLoop& loop_;
    std::filesystem::path rootCachePath_;
    bool loaded_ = false;
    bool initialized_ = false;
    bool shuttingDown_ = false;
    std::optional<std::string> lastError_;
    int liveBrowsers_ = 0;
    ArmedGuardRegistry armedGuards_;
};

}  // namespace pellora
