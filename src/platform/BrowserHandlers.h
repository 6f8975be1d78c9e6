// What a browser reports about itself: its life span, address, title and loading state,
// load errors, navigations and popups it is about to make, crashes, fullscreen, favicons,
// its downloads and its pages' requests for camera and microphone. Every call arrives on
// the main thread. The engine holds the handlers until after onBeforeClose.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/BrowserDownload.h"
#include "platform/BrowserHost.h"

namespace pellora {

struct PopupRequest {
    std::string targetUrl;
    bool userGesture = false;
    // Opened while an agent's script ran in the page: the engine lends every agent
    // evaluation a user gesture, which the page's own handlers and timers may borrow, so
    // such a popup is never the person's.
    bool duringAgentEvaluation = false;
};

// Media capture a page asks for, as bits.
inline constexpr std::uint32_t kMediaAudioCapture = 1;
inline constexpr std::uint32_t kMediaVideoCapture = 2;

// The answer to a page's camera and microphone request. Answering twice does nothing;
// dropping it unanswered denies the request.
class MediaAccessCallback {
public:
    virtual ~MediaAccessCallback() = default;
    // The bits allowed: the ones asked for, or 0 to deny.
    virtual void answer(std::uint32_t allowedBits) = 0;
};

class BrowserHandlers {
public:
    virtual ~BrowserHandlers() = default;

    virtual void onAfterCreated(std::shared_ptr<BrowserHost> browser) = 0;
    virtual void onBeforeClose() = 0;

    // Main frame only.
    virtual void onAddressChange(const std::string&) {}
    virtual void onTitleChange(const std::string&) {}
    virtual void onLoadingStateChange(bool /*loading*/, bool /*canGoBack*/, bool /*canGoForward*/) {}
    // `errorCode` is a network error number (negative); -3 means the load was aborted.
    virtual void onLoadError(bool /*mainFrame*/, int /*errorCode*/, const std::string& /*failedUrl*/) {}
    // True cancels the navigation.
    virtual bool onBeforeBrowse(const std::string& /*url*/, bool /*mainFrame*/) { return false; }
    // The certificate is refused whatever this does.
    virtual void onCertificateError(const std::string& /*requestUrl*/) {}
    virtual void onRenderProcessTerminated() {}
    virtual void onFullscreenModeChange(bool /*fullscreen*/) {}
    // Popups never open; this only hears them.
    virtual void onBeforePopup(const PopupRequest&) {}
    virtual void onFaviconUrlChange(const std::vector<std::string>& /*iconUrls*/) {}
    // A download started, progressed, got its file or ended. `callback` cancels it.
    virtual void onDownloadUpdated(const BrowserDownloadItem& /*item*/,
                                   std::shared_ptr<BrowserDownloadCallback> /*callback*/) {}
    // `requestingOrigin` is the page's URL; true when the handler keeps the callback to
    // answer later. An unhandled request is denied.
    virtual bool onRequestMediaAccessPermission(const std::string& /*requestingOrigin*/,
                                                std::uint32_t /*requestedBits*/,
                                                std::shared_ptr<MediaAccessCallback> /*callback*/) {
        return false;
    }
};

}  // namespace pellora
