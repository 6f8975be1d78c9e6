// The commands behind a tab's downloads, its pages' camera and microphone requests and
// clearing a site's data: the tab's client keeps the first two, a coordinator does the last.
#include <algorithm>

#include "base/Strings.h"
#include "base/Url.h"
#include "browser/BrowserClient.h"
#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/ControllerImpl.h"
#include "browser/SiteDataClearCoordinator.h"
#include "platform/Workspace.h"

namespace pellora {

namespace {

// The origin whose data a clear removes: a URL without a scheme counts as https.
std::string siteDataOrigin(const std::string& url) {
    const auto parsed = Url::parse(url);
    if (!parsed) return "https://";
    std::string origin = (parsed->scheme.empty() ? std::string("https") : asciiLowercase(parsed->scheme)) + "://" +
                         (parsed->host ? asciiLowercase(*parsed->host) : std::string());
    if (parsed->port) origin += ":" + std::to_string(*parsed->port);
    return origin;
}

}  // namespace

Json ControllerImpl::respondToPermission(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    const auto requestId = request.stringArg("requestId");
    // Only "allow_once" allows; a missing or any other decision blocks.
    const bool allow = request.stringArg("decision", "block") == "allow_once";
    // An unknown id, a tab without a client and a request the client refuses all give the same
    // failure.
    if (!requestId || !tab.client || !tab.client->respondToPermission(*requestId, allow))
        return browserFailure("unknown_permission_request");
    return browserSuccess();
}

Json ControllerImpl::cancelDownload(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    const auto downloadId = request.stringArg("downloadId");
    if (!downloadId || !tab.client || !tab.client->cancelDownload(*downloadId)) return browserFailure("unknown_download");
    return browserSuccess();
}

Json ControllerImpl::revealDownload(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    const auto downloadId = request.stringArg("downloadId");
    // An empty path covers a missing id, a missing client and a download the client has no path
    // for.
    const std::string path = downloadId && tab.client ? tab.client->downloadPath(*downloadId) : std::string();
    if (path.empty()) return browserFailure("download_unavailable");
    environment_.workspace.revealFile(path);
    return browserSuccess();
}

void ControllerImpl::clearData(const BrowserRequest& request, TabRecord& tab, const std::string& tabId,
                               const BrowserCompletion& completion) {
    if (!tab.browser) return completion(browserFailure("browser_not_ready"));
    // Without a url argument, the data of the page's current main frame URL is cleared.
    const std::string url = request.stringArg("url").value_or(tab.browser->mainFrameUrl());
    if (!passesBrowserUrlRule(url)) return completion(browserFailure("invalid_url"));
    auto coordinator = std::make_shared<SiteDataClearCoordinator>(
        tab.browser, requestContext, url, siteDataOrigin(url),
        [weak = weak_from_this(), tabId, completion](bool success) {
            auto controller = weak.lock();
            if (!controller || controller->controllerShutDown) return completion(browserFailure("browser_shutdown"));
            // Finished clears are pruned each time any clear answers.
            std::erase_if(controller->siteDataClears, [](const auto& held) { return held->finished(); });
            if (!success) return completion(browserFailure("site_data_clear_failed"));
            controller->emit("browser.profileDataCleared", tabId, Json::object());
            // The page still holds what it read before; it starts again from the cleared state.
            if (TabRecord* cleared = controller->tab(tabId); cleared && cleared->browser) cleared->browser->reload();
            completion(browserSuccess());
        });
    coordinator->start();
    // Held until finished; a coordinator that finished during start is not stored.
    if (!coordinator->finished()) siteDataClears.push_back(std::move(coordinator));
}

}  // namespace pellora
