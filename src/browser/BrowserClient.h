// One tab's browser handlers: the browser's life span (counted by the runtime); address,
// title and loading reports, which update the tab, save the session and tell the page;
// navigations to schemes the browser never shows; load and certificate failures, crashes,
// fullscreen changes and popups as events; favicons as PNG data URLs. Keeps the tab's
// downloads (cancellable while they run, revealable once their file is known) and the
// camera and microphone requests waiting for the page's answer.
//
// Main thread only. Shared by the tab record and the engine (until after onBeforeClose);
// holds its controller weakly, so a late report after shutdown does nothing. Detaching it
// denies every waiting request and stops its reports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BrowserHandlers.h"

namespace pellora {

class BrowserRuntime;
class ControllerImpl;
struct TabRecord;

class BrowserClient final : public BrowserHandlers, public std::enable_shared_from_this<BrowserClient> {
public:
    // Favicons larger than this (pixels per side) are asked for scaled down.
    static constexpr int kFaviconRequestSize = 32;

    BrowserClient(std::weak_ptr<ControllerImpl> controller, BrowserRuntime& runtime, std::string tabId);

    void onAfterCreated(std::shared_ptr<BrowserHost> browser) override;
    void onBeforeClose() override;
    void onAddressChange(const std::string& url) override;
    void onTitleChange(const std::string& title) override;
    void onLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) override;
    void onLoadError(bool mainFrame, int errorCode, const std::string& failedUrl) override;
    bool onBeforeBrowse(const std::string& url, bool mainFrame) override;
    void onCertificateError(const std::string& requestUrl) override;
    void onRenderProcessTerminated() override;
    void onFullscreenModeChange(bool fullscreen) override;
    void onBeforePopup(const PopupRequest& popup) override;
    void onFaviconUrlChange(const std::vector<std::string>& iconUrls) override;
    void onDownloadUpdated(const BrowserDownloadItem& item, std::shared_ptr<BrowserDownloadCallback> callback) override;
    bool onRequestMediaAccessPermission(const std::string& requestingOrigin, std::uint32_t requestedBits,
                                        std::shared_ptr<MediaAccessCallback> callback) override;

    const std::string& tabId() const { return tabId_; }

    // Answers a waiting request: the bits asked for when `allow`, none otherwise. False when
    // no such request waits (unknown or already answered).
    bool respondToPermission(const std::string& requestId, bool allow);
    // False when the download is not running.
    bool cancelDownload(const std::string& downloadId);
    // The download's file once known; empty otherwise.
    std::string downloadPath(const std::string& downloadId) const;
    // The controller lets go of the client: waiting requests are denied, running downloads
    // go on unheard, and nothing is reported any more.
    void detach();

private:
    struct LoadingFlags {
        bool loading;
        bool canGoBack;
        bool canGoForward;
    };
    // The one update step behind address, title and loading reports.
    void update(const std::optional<std::string>& url, const std::optional<std::string>& title,
                std::optional<LoadingFlags> flags);
    // A favicon download asked for at navigation `navigation` finished.
    void faviconDownloaded(std::uint64_t navigation, const std::string& imageUrl, int httpStatus,
                           const std::optional<BrowserImage>& image);
    // The tab and its controller, or none when either is gone.
    std::pair<std::shared_ptr<ControllerImpl>, TabRecord*> target() const;
    void emitLoadFailed(const std::string& code, const std::string& url);

    struct PendingPermission {
        std::uint32_t requestedBits;
        std::shared_ptr<MediaAccessCallback> callback;
    };
    void denyPendingPermissions();

    std::weak_ptr<ControllerImpl> controller_;
    BrowserRuntime& runtime_;
    std::string tabId_;
    // Main-frame navigations so far: a favicon asked for before the latest is stale.
    std::uint64_t navigationCounter_ = 0;
    std::string lastOrigin_;
    std::map<std::string, PendingPermission> pendingPermissions_;
    std::map<std::string, std::shared_ptr<BrowserDownloadCallback>> downloads_;
    std::map<std::string, std::string> downloadPaths_;
};

}  // namespace pellora
