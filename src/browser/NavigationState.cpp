/*
 * Builds the JSON that reports a tab's navigation state, and the envelope every browser event
 * travels in. The security state comes from the URL prefix alone.
 */
#include "browser/NavigationState.h"

namespace pellora {

namespace {

std::string securityStateOf(const std::string& url) {
    if (url.rfind("https://", 0) == 0) return "secure";
    if (url.rfind("http://", 0) == 0) return "insecure";
    return "unknown";
}

}  // namespace

Json navigationState(const std::string& tabId, const TabRecord* tab) {
    if (!tab) return Json::object();
    // An empty URL is reported as about:blank, which gives it an empty displayUrl and the security
    // state "unknown".
    const std::string url = tab->currentUrl.empty() ? "about:blank" : tab->currentUrl;
    return Json{{"tabId", tabId},
                {"title", tab->title},
                {"url", url},
                {"displayUrl", url == "about:blank" ? "" : url},
                {"canGoBack", tab->canGoBack},
                {"canGoForward", tab->canGoForward},
                {"loading", tab->loading},
                {"recoveryRequired", tab->recoveryRequired},
                {"restoreGuardFailed", tab->restoreGuardFailed},
                {"securityState", securityStateOf(url)},
                {"faviconUrl", tab->faviconUrl}};
}

Json browserEvent(const std::string& windowId, const std::string& type, const std::string& tabId,
                  std::optional<Json> data) {
    Json event{{"protocolVersion", 1}, {"windowId", windowId}, {"type", type}};
    if (!tabId.empty()) event["tabId"] = tabId;
    if (data) event["data"] = std::move(*data);
    return event;
}

}  // namespace pellora
