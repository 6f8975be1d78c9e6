/*
 * Turns one tab's engine reports into changes on its tab record and events on its controller. Each
 * handler first resolves the tab through target(), which finds nothing once the controller is gone
 * or the tab belongs to a newer client, so stale reports fall silent. Address, title and loading
 * reports share update(), which bumps the tab's navigation generation and drops agent state when a
 * new page starts. Favicon downloads carry the navigation counter from when they were asked for
 * and are ignored after a later main-frame navigation. Download and permission callbacks wait in
 * maps until they end, are answered or the client detaches.
 */
#include "browser/BrowserClient.h"

#include <utility>

#include "base/Base64.h"
#include "base/Strings.h"
#include "base/Uuid.h"
#include "browser/BrowserRules.h"
#include "browser/BrowserRuntime.h"
#include "browser/ControllerImpl.h"
#include "browser/NavigationState.h"

namespace pellora {

namespace {

// Load errors with this code are not reported as failures.
constexpr int kAbortedLoad = -3;
// Limits a downloaded favicon must meet: pixels per side, and size of the encoded PNG.
constexpr int kMaxFaviconPixels = 64;
constexpr std::size_t kMaxFaviconBytes = 65536;

// True only for 1 to 64 pixels on each side and a non-empty PNG of at most 65536 bytes; a 128 by
// 128 icon fails however small its PNG.
bool acceptableFavicon(const BrowserImage& image) {
    return image.pixelWidth >= 1 && image.pixelWidth <= kMaxFaviconPixels && image.pixelHeight >= 1 &&
           image.pixelHeight <= kMaxFaviconPixels && !image.png.empty() && image.png.size() <= kMaxFaviconBytes;
}

}  // namespace

BrowserClient::BrowserClient(std::weak_ptr<ControllerImpl> controller, BrowserRuntime& runtime, std::string tabId)
    : controller_(std::move(controller)), runtime_(runtime), tabId_(std::move(tabId)) {}

// Gives both halves or neither: an expired controller, an unknown id or a tab held by another
// client all give {nullptr, nullptr}.
std::pair<std::shared_ptr<ControllerImpl>, TabRecord*> BrowserClient::target() const {
    auto controller = controller_.lock();
    TabRecord* tab = controller ? controller->tab(tabId_) : nullptr;
    // A tab closed and mounted again under the same id has a client of its own: the reports
    // of this one's browser concern a tab that is gone.
    if (!tab || tab->client.get() != this) return {nullptr, nullptr};
    return {std::move(controller), tab};
}

void BrowserClient::onAfterCreated(std::shared_ptr<BrowserHost> browser) {
    // Counted before any check, matching the unconditional browserClosed in onBeforeClose.
    runtime_.browserCreated();
    auto [controller, tab] = target();
    // A browser that appears after its tab went away or began closing is closed at once instead of
    // being kept.
    if (!tab || tab->closing) {
        browser->closeBrowser(true);
        return;
    }
    tab->browser = browser;
    ++tab->navigationGeneration;
    tab->currentUrl = browser->mainFrameUrl();
    if (tab->container) browser->wasResized();
    controller->applyVisibility(*tab, tab->visible);
    // A URL requested before the browser existed is loaded now, unless the browser already shows
    // it.
    if (!tab->requestedUrl.empty() && tab->requestedUrl != tab->currentUrl) browser->loadUrl(tab->requestedUrl);
    controller->emit("browser.ready", tabId_, navigationState(tabId_, tab));
}

void BrowserClient::onBeforeClose() {
    // The controller hears of the close while target() still resolves; detach() then clears it,
    // and the runtime count drops last.
    if (auto [controller, tab] = target(); tab) controller->browserClosed(tabId_);
    detach();
    runtime_.browserClosed();
}

void BrowserClient::detach() {
    // After this every target() is empty; permission callbacks are denied and download callbacks
    // dropped, while downloadPaths_ stays.
    controller_.reset();
    denyPendingPermissions();
    downloads_.clear();
}

void BrowserClient::denyPendingPermissions() {
    // The map is swapped out before answering, so an answer that comes back into this client finds
    // an empty map rather than one mid-iteration.
    for (auto& [requestId, pending] : std::exchange(pendingPermissions_, {})) pending.callback->answer(0);
}

void BrowserClient::onAddressChange(const std::string& url) { update(url, std::nullopt, std::nullopt); }

void BrowserClient::onTitleChange(const std::string& title) { update(std::nullopt, title, std::nullopt); }

void BrowserClient::onLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) {
    update(std::nullopt, std::nullopt, LoadingFlags{loading, canGoBack, canGoForward});
}

void BrowserClient::update(const std::optional<std::string>& url, const std::optional<std::string>& title,
                           std::optional<LoadingFlags> flags) {
    auto [controller, tab] = target();
    if (!tab) return;
    // A new address, or a switch from idle to loading, is a new navigation; a loading report while
    // already loading is not, so true after false bumps the generation once and a second true adds
    // nothing.
    if (url || (flags && flags->loading && !tab->loading)) {
        ++tab->navigationGeneration;
        // An agent's references and screenshot describe the page that was.
        tab->observeNonce.clear();
        tab->screenshotRef.clear();
    }
    if (url) {
        tab->currentUrl = *url;
        controller->applyAgentOriginRule(tabId_, *tab, browserOriginOf(*url));
    }
    if (title) tab->title = *title;
    if (flags) {
        tab->loading = flags->loading;
        tab->canGoBack = flags->canGoBack;
        tab->canGoForward = flags->canGoForward;
    }
    // Only address and title changes schedule a session save; loading flags alone just notify.
    if (url || title) controller->scheduleSessionSave();
    // Every report, including loading flags alone, sends a navigation change.
    controller->emitNavigationChanged(tabId_);
}

void BrowserClient::emitLoadFailed(const std::string& code, const std::string& url) {
    auto [controller, tab] = target();
    if (!tab) return;
    Json data{{"code", code}};
    // The URL is attached only when it passes the rule, so the event never carries one that fails
    // it.
    if (passesBrowserUrlRule(url)) data["url"] = url;
    controller->emit("browser.loadFailed", tabId_, std::move(data));
}

bool BrowserClient::onBeforeBrowse(const std::string& url, bool mainFrame) {
    // Subframes are not checked here; returning true, as the blocked branch does, stops the
    // navigation.
    if (!mainFrame) return false;
    if (!passesBrowserUrlRule(url)) {
        // Never shown, whether or not anyone still listens.
        if (auto [controller, tab] = target(); tab)
            controller->emit("browser.loadFailed", tabId_, Json{{"code", "blocked_scheme"}});
        return true;
    }
    // Counted before the origin test, so even a same-origin navigation makes favicon downloads
    // already asked for stale.
    ++navigationCounter_;
    const std::string origin = browserOriginOf(url);
    // The favicon is cleared only when the origin changes: moving between pages of one origin
    // keeps the old icon until a new one arrives.
    if (origin == lastOrigin_) return false;
    lastOrigin_ = origin;
    auto [controller, tab] = target();
    if (tab && !tab->faviconUrl.empty()) {
        tab->faviconUrl.clear();
        controller->emitNavigationChanged(tabId_);
    }
    return false;
}

void BrowserClient::onLoadError(bool mainFrame, int errorCode, const std::string& failedUrl) {
    // Only main-frame errors other than aborted loads are reported; an errorCode of -105 becomes
    // the code "cef_-105".
    if (!mainFrame || errorCode == kAbortedLoad) return;
    emitLoadFailed("cef_" + std::to_string(errorCode), failedUrl);
}

void BrowserClient::onCertificateError(const std::string& requestUrl) { emitLoadFailed("certificate_error", requestUrl); }

void BrowserClient::onRenderProcessTerminated() {
    if (auto [controller, tab] = target(); tab)
        controller->emit("browser.surfaceCrashed", tabId_, Json{{"code", "renderer_terminated"}});
}

void BrowserClient::onFullscreenModeChange(bool fullscreen) {
    if (auto [controller, tab] = target(); tab)
        controller->emit("browser.fullscreenRequested", tabId_, Json{{"fullscreen", fullscreen}});
}

void BrowserClient::onBeforePopup(const PopupRequest& popup) {
    // The popup itself never opens (the engine drops it); the page may open the URL as a tab.
    if (auto [controller, tab] = target(); tab) controller->reportPopup(tabId_, *tab, popup);
}

void BrowserClient::onFaviconUrlChange(const std::vector<std::string>& iconUrls) {
    auto [controller, tab] = target();
    if (!tab || !tab->browser) return;
    // Only the first URL that passes the rule is downloaded; the rest are ignored, even if that
    // download fails.
    for (const std::string& iconUrl : iconUrls) {
        if (!passesBrowserUrlRule(iconUrl)) continue;
        tab->browser->downloadImage(
            iconUrl, true, kFaviconRequestSize, false,
            [weak = weak_from_this(), navigation = navigationCounter_](
                const std::string& imageUrl, int httpStatus, std::optional<BrowserImage> image) {
                if (auto self = weak.lock()) self->faviconDownloaded(navigation, imageUrl, httpStatus, image);
            });
        return;
    }
}

void BrowserClient::faviconDownloaded(std::uint64_t navigation, const std::string& imageUrl, int httpStatus,
                                      const std::optional<BrowserImage>& image) {
    // Dropped when a newer navigation began, when no image came or when its URL fails the rule.
    if (navigation != navigationCounter_ || !image || !passesBrowserUrlRule(imageUrl)) return;
    // Status 0 passes; otherwise only 200 to 399 do, so a 404 is dropped.
    if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 399)) return;
    if (!acceptableFavicon(*image)) return;
    auto [controller, tab] = target();
    if (!tab) return;
    std::string favicon = "data:image/png;base64," + base64Encode(image->png);
    // The same icon as the one shown already sends no event.
    if (favicon == tab->faviconUrl) return;
    tab->faviconUrl = std::move(favicon);
    controller->emitNavigationChanged(tabId_);
}

namespace {

// Failed, and any value not listed in the switch, ends as "failed".
const char* downloadStateName(BrowserDownloadState state) {
    switch (state) {
        case BrowserDownloadState::complete:
            return "complete";
        case BrowserDownloadState::cancelled:
            return "cancelled";
        case BrowserDownloadState::inProgress:
            return "in_progress";
        case BrowserDownloadState::failed:
            break;
    }
    return "failed";
}

}  // namespace

void BrowserClient::onDownloadUpdated(const BrowserDownloadItem& item, std::shared_ptr<BrowserDownloadCallback> callback) {
    auto [controller, tab] = target();
    if (!controller) return;
    const std::string downloadId = std::to_string(item.id);
    // Only running downloads keep their callback, so cancelDownload refuses finished ones; the
    // path outlives the end so a finished download can still be revealed.
    if (item.state == BrowserDownloadState::inProgress) downloads_[downloadId] = std::move(callback);
    else downloads_.erase(downloadId);
    if (!item.fullPath.empty()) downloadPaths_[downloadId] = item.fullPath;
    controller->emit("browser.downloadUpdated", tabId_,
                     Json{{"downloadId", downloadId},
                          {"fileName", item.suggestedFileName},
                          {"receivedBytes", item.receivedBytes},
                          {"totalBytes", item.totalBytes},
                          {"percent", item.percentComplete},
                          {"state", downloadStateName(item.state)},
                          {"canReveal", !item.fullPath.empty() && item.state == BrowserDownloadState::complete}});
}

bool BrowserClient::cancelDownload(const std::string& downloadId) {
    auto found = downloads_.find(downloadId);
    if (found == downloads_.end()) return false;
    // The callback stays until the download reports its end, which may come inside
    // cancel(): hold it here meanwhile.
    const auto callback = found->second;
    callback->cancel();
    return true;
}

std::string BrowserClient::downloadPath(const std::string& downloadId) const {
    auto found = downloadPaths_.find(downloadId);
    return found == downloadPaths_.end() ? std::string() : found->second;
}

bool BrowserClient::onRequestMediaAccessPermission(const std::string& requestingOrigin, std::uint32_t requestedBits,
                                                   std::shared_ptr<MediaAccessCallback> callback) {
    auto [controller, tab] = target();
    // Nobody could see the question: a hidden tab's page must not get a prompt in the
    // person's face, nor wait for an answer that cannot come.
    if (!tab || !controller->surfacesVisible || !tab->visible) {
        callback->answer(0);
        return true;
    }
    // Lowercase UUID strings serve as the keys respondToPermission looks up.
    const std::string requestId = asciiLowercase(makeUuidString());
    pendingPermissions_[requestId] = PendingPermission{requestedBits, std::move(callback)};
    // The page learns which of camera and microphone were asked for and the requesting origin as
    // browserOriginOf reduces it.
    controller->emit("browser.permissionRequested", tabId_,
                     Json{{"requestId", requestId},
                          {"origin", browserOriginOf(requestingOrigin)},
                          {"camera", (requestedBits & kMediaVideoCapture) != 0},
                          {"microphone", (requestedBits & kMediaAudioCapture) != 0}});
    // True whether the request was denied at once or left waiting.
    return true;
}

bool BrowserClient::respondToPermission(const std::string& requestId, bool allow) {
    auto found = pendingPermissions_.find(requestId);
    if (found == pendingPermissions_.end()) return false;
    // Moved out and erased before answering, so a second answer for the same id returns false even
    // if answer() comes back into this client.
    PendingPermission pending = std::move(found->second);
    pendingPermissions_.erase(found);
    // Allowing grants exactly the bits asked for; denying answers 0.
    pending.callback->answer(allow ? pending.requestedBits : 0);
    return true;
}

}  // namespace pellora
