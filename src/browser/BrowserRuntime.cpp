/*
 * Owns the engine's lifetime for the process: start loads and then initializes the engine once,
 * recording an error code on failure. Shutdown does real work only after a successful start: it
 * pumps the engine until live browsers reach zero or the wait ends, shuts the engine down, marks
 * guards clean, flushes session stores and unloads. The browser count, guard registry,
 * per-directory request contexts and per-file session stores live here so every window shares
 * them.
 */
#include "browser/BrowserRuntime.h"

#include "base/Files.h"
#include "browser/RuntimeApp.h"
#include "platform/XdgPlaces.h"

namespace pellora {

namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

}  // namespace

BrowserRuntime::BrowserRuntime(BrowserEngine& engine, EventLoop& loop, std::filesystem::path rootCachePath,
                               SnapshotFileWriterFactory sessionWriters)
    : engine_(engine), loop_(loop), rootCachePath_(std::move(rootCachePath)), sessionWriters_(std::move(sessionWriters)) {}

std::filesystem::path BrowserRuntime::standardRootCachePath() {
    return XdgPlaces::current().path(XdgPlace::applicationSupport) / "Browser";
}

bool BrowserRuntime::start() {
    // Once shutdown has begun, start always refuses, even when no start ever succeeded.
    if (shuttingDown_) return false;
    if (initialized_) return true;
    lastError_.reset();
    if (!engine_.load()) {
        lastError_ = "cef_framework_unavailable";
        return false;
    }
    loaded_ = true;

    createDirectories(globalCachePath(), 0700);  // a failure shows later, in the profiles

    BrowserEngineSettings settings;
    settings.persistSessionCookies = true;
    settings.backgroundColor = kOpaqueWhite;
    settings.rootCachePath = rootCachePath_.string();
    settings.cachePath = globalCachePath().string();
    RuntimeApp app;
    if (!engine_.initialize(settings, app)) {
        lastError_ = "cef_initialize_failed";
        // A failed initialize undoes the load, so a later start begins again from loading.
        engine_.unload();
        loaded_ = false;
        return false;
    }
    initialized_ = true;
    return true;
}

void BrowserRuntime::shutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    if (!initialized_) return;
    // Closing browsers get up to kShutdownWait of engine message-loop time first; guards are
    // marked and stores flushed only after the engine itself has shut down.
    waitForClosingBrowsers();
    engine_.shutdown();
    markArmedGuardsClean();
    flushSessionStores();
    armedGuards_.clear();
    initialized_ = false;
    liveBrowsers_ = 0;
    if (loaded_) engine_.unload();
    loaded_ = false;
}

void BrowserRuntime::browserClosed() {
    // Clamped at zero, so a close reported after shutdown reset the count cannot drive it
    // negative.
    if (liveBrowsers_ > 0) --liveBrowsers_;
}

void BrowserRuntime::waitForClosingBrowsers() {
    // Pumps in 10 ms slices, so the 5 s wait ends after roughly 500 slices at most, or as soon as
    // every browser has reported closed.
    const Duration deadline = loop_.uptime() + kShutdownWait;
    while (liveBrowsers_ > 0 && loop_.uptime() < deadline) engine_.runMessageLoopFor(kShutdownPollInterval);
}

void BrowserRuntime::markArmedGuardsClean() {
    for (const auto& [sessionFilePath, tabIds] : armedGuards_.entries())
        for (const auto& tabId : tabIds)
            sessionStore(sessionFilePath).writeRestoreGuard(tabId, kRestoreGuardClean, std::nullopt, std::nullopt);
}

// Quitting must not lose what the windows saved last: the writes finish before the process goes on.
void BrowserRuntime::flushSessionStores() {
    for (auto& [path, store] : sessionStores_) store->flush();
}

std::shared_ptr<BrowserRequestContext> BrowserRuntime::requestContext(const RequestContextSettings& settings) {
    // Two contexts on one directory would not see each other's cookies, and their stores
    // would write over each other.
    std::erase_if(requestContexts_, [](const auto& entry) { return entry.second.expired(); });
    // operator[] leaves an empty entry for a new path, which lock() turns into null and the code
    // below fills.
    if (auto existing = requestContexts_[settings.cachePath].lock()) return existing;
    auto context = engine_.createRequestContext(settings);
    if (!context) return nullptr;
    // Every holder shares one count: the engine's context goes when the last of them does.
    auto lease = std::make_shared<std::shared_ptr<BrowserRequestContext>>(std::move(context));
    // The map holds only a weak_ptr, so this lookup never keeps a context alive; the entry expires
    // with the last copy handed out.
    std::shared_ptr<BrowserRequestContext> shared(lease, lease->get());
    requestContexts_[settings.cachePath] = shared;
    return shared;
}

SessionStore& BrowserRuntime::sessionStore(const std::string& sessionFilePath) {
    auto& store = sessionStores_[sessionFilePath];
    // Created on first use for each path and never removed, so every later call for the same file
    // gets the same store and its pending writes.
    if (!store) store = std::make_unique<SessionStore>(sessionFilePath, sessionWriters_ ? sessionWriters_(sessionFilePath) : nullptr);
    return *store;
}

}  // namespace pellora
