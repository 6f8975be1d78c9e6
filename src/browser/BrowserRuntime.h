// The process-wide native browser runtime: starts the browser engine once before the
// application runs, shuts it down in order when the application ends (a bounded wait for
// closing browsers, then every restore guard armed in the run marked clean), and keeps
// the state every controller reads: whether the engine is up or shutting down, why a
// start failed, how many browsers live, and which guards this process armed. It also keeps
// what the windows of one profile share: one request context per profile directory (while
// any window or browser uses it) and one store per session file, whose writes it finishes
// before shutdown returns.
//
// Main thread only. One per process, owned by main() for the whole run; controllers hold
// it by reference. The engine drives itself from the main loop, so nothing pumps it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/EventLoop.h"
#include "browser/ArmedGuardRegistry.h"
#include "browser/SessionStore.h"
#include "platform/BrowserEngine.h"
#include "platform/SnapshotFileWriter.h"

namespace pellora {

class BrowserRuntime {
public:
    static constexpr Duration kShutdownWait = std::chrono::seconds(5);
    static constexpr Duration kShutdownPollInterval = std::chrono::milliseconds(10);

    // `rootCachePath` is the "Browser" folder in Pellora's application support place.
    // `sessionWriters` write session files away from the main thread; without them (tools,
    // tests) each change is written at once.
    BrowserRuntime(BrowserEngine& engine, EventLoop& loop, std::filesystem::path rootCachePath,
                   SnapshotFileWriterFactory sessionWriters = {});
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
    // The profile's request context: the one already in use for the same directory, else a
    // new one from the engine (absent when it refuses). It is released when the last holder
    // lets it go.
    std::shared_ptr<BrowserRequestContext> requestContext(const RequestContextSettings& settings);
    SessionStore& sessionStore(const std::string& sessionFilePath);
    BrowserEngine& engine() { return engine_; }
    const std::filesystem::path& rootCachePath() const { return rootCachePath_; }
    std::filesystem::path globalCachePath() const { return rootCachePath_ / "Profiles" / "default"; }

private:
    void waitForClosingBrowsers();
    void markArmedGuardsClean();
    void flushSessionStores();

    BrowserEngine& engine_;
    EventLoop& loop_;
    std::filesystem::path rootCachePath_;
    bool loaded_ = false;
    bool initialized_ = false;
    bool shuttingDown_ = false;
    std::optional<std::string> lastError_;
    int liveBrowsers_ = 0;
    ArmedGuardRegistry armedGuards_;
    SnapshotFileWriterFactory sessionWriters_;
    std::map<std::string, std::weak_ptr<BrowserRequestContext>> requestContexts_;  // by cache path
    std::map<std::string, std::unique_ptr<SessionStore>> sessionStores_;           // by session file
};

}  // namespace pellora
