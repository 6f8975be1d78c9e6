#include "browser/BrowserClient.h"

#include "browser/BrowserRuntime.h"
#include "browser/ControllerImpl.h"
#include "browser/NavigationState.h"

namespace pellora {

BrowserClient::BrowserClient(std::weak_ptr<ControllerImpl> controller, BrowserRuntime& runtime, std::string tabId)
    : controller_(std::move(controller)), runtime_(runtime), tabId_(std::move(tabId)) {}

void BrowserClient::onAfterCreated(std::shared_ptr<BrowserHost> browser) {
    runtime_.browserCreated();
    auto controller = controller_.lock();
    TabRecord* tab = controller ? controller->tab(tabId_) : nullptr;
    if (!tab || tab->closing) {
        browser->closeBrowser(true);
        return;
    }
    tab->browser = browser;
    ++tab->navigationGeneration;
    tab->currentUrl = browser->mainFrameUrl();
    if (tab->container) browser->wasResized();
    controller->applyVisibility(*tab, tab->visible);
    if (!tab->requestedUrl.empty() && tab->requestedUrl != tab->currentUrl) browser->loadUrl(tab->requestedUrl);
    controller->emit("browser.ready", tabId_, navigationState(tabId_, tab));
}

void BrowserClient::onBeforeClose() {
    if (auto controller = controller_.lock()) controller->browserClosed(tabId_);
    controller_.reset();
    runtime_.browserClosed();
}

void BrowserClient::onAddressChange(const std::string& url) { update(url, std::nullopt, std::nullopt); }

void BrowserClient::onTitleChange(const std::string& title) { update(std::nullopt, title, std::nullopt); }

void BrowserClient::onLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) {
    update(std::nullopt, std::nullopt, LoadingFlags{loading, canGoBack, canGoForward});
}

void BrowserClient::update(const std::optional<std::string>& url, const std::optional<std::string>& title,
                           std::optional<LoadingFlags> flags) {
    auto controller = controller_.lock();
    TabRecord* tab = controller ? controller->tab(tabId_) : nullptr;
    if (!tab) return;
    if (url || (flags && flags->loading && !tab->loading)) ++tab->navigationGeneration;
    if (url) tab->currentUrl = *url;
    if (title) tab->title = *title;
    if (flags) {
        tab->loading = flags->loading;
        tab->canGoBack = flags->canGoBack;
        tab->canGoForward = flags->canGoForward;
    }
    if (url || title) controller->saveSession();
    controller->emitNavigationChanged(tabId_);
}

}  // namespace pellora
