#include "browser/BrowserRuntime.h"

#include "base/Files.h"
#include "browser/RuntimeApp.h"
#include "browser/SessionFile.h"
#include "platform/XdgPlaces.h"

namespace pellora {

namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

}  // namespace

BrowserRuntime::BrowserRuntime(BrowserEngine& engine, EventLoop& loop, std::filesystem::path rootCachePath)
    : engine_(engine), loop_(loop), rootCachePath_(std::move(rootCachePath)) {}

std::filesystem::path BrowserRuntime::standardRootCachePath() {
    return XdgPlaces::current().path(XdgPlace::applicationSupport) / "Browser";
}

bool BrowserRuntime::start() {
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
    waitForClosingBrowsers();
    engine_.shutdown();
    markArmedGuardsClean();
    armedGuards_.clear();
    initialized_ = false;
    liveBrowsers_ = 0;
    if (loaded_) engine_.unload();
    loaded_ = false;
}

void BrowserRuntime::browserClosed() {
    if (liveBrowsers_ > 0) --liveBrowsers_;
}

void BrowserRuntime::waitForClosingBrowsers() {
    const Duration deadline = loop_.uptime() + kShutdownWait;
    while (liveBrowsers_ > 0 && loop_.uptime() < deadline) engine_.runMessageLoopFor(kShutdownPollInterval);
}

void BrowserRuntime::markArmedGuardsClean() {
    for (const auto& [sessionFilePath, tabIds] : armedGuards_.entries())
        for (const auto& tabId : tabIds)
            SessionFile::writeRestoreGuard(sessionFilePath, tabId, kRestoreGuardClean, std::nullopt, std::nullopt);
}

}  // namespace pellora
