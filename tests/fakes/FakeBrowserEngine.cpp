/*
 * Implements the fake engine's deferred steps. createBrowser and getCookieManager only record
 * requests, and finishCreatingBrowsers, makeCookieStoresReady and finishClosingBrowsers later fire
 * the recorded handlers. The loops walk a copy of each vector, because a handler may create
 * browsers or contexts and append to the vector being walked. A browser finishes closing only
 * after its host has received a close request.
 */
#include "fakes/FakeBrowserEngine.h"

#include <algorithm>
#include <utility>

namespace pellora {

// Observers that have expired are skipped silently.
void FakeBrowserHost::answerDevTools(int messageId, bool success, const std::string& result) {
    // An observer may register another one while it handles the result.
    for (const auto& weak : std::vector(observers))
        if (auto observer = weak.lock()) observer->onDevToolsMethodResult(messageId, success, result);
}

// Without a cookie store it returns false and keeps nothing; otherwise the callback waits for
// makeCookieStoreReady.
bool FakeBrowserRequestContext::getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) {
    if (!hasCookieStore) return false;
    pendingReadies.push_back(std::move(ready));
    return true;
}

std::optional<Json> FakeBrowserRequestContext::preference(const std::string& name) const {
    auto found = preferences.find(name);
    if (found == preferences.end()) return std::nullopt;
    return found->second;
}

// A refusal leaves the preferences unchanged and copies the preset text into `error`.
bool FakeBrowserRequestContext::setPreference(const std::string& name, const Json& value, std::string& error) {
    if (refusePreferenceWrites) {
        error = *refusePreferenceWrites;
        return false;
    }
    preferences[name] = value;
    return true;
}

// The list is emptied before the callbacks run, so a callback that asks again waits for the next
// call.
void FakeBrowserRequestContext::makeCookieStoreReady() {
    for (auto& ready : std::exchange(pendingReadies, {})) ready->onComplete();
}

// Giving the container a no-op detachFromParent is what makes attached() count it; clearing that
// function counts as detaching.
std::shared_ptr<BrowserSurfaceContainer> FakeBrowserSurfaceHost::makeContainer() {
    auto container = std::make_shared<FakeBrowserSurfaceContainer>();
    containers.push_back(container);
    container->detachFromParent = [](const View&) {};
    return container;
}

std::vector<std::shared_ptr<FakeBrowserSurfaceContainer>> FakeBrowserSurfaceHost::attached() const {
    std::vector<std::shared_ptr<FakeBrowserSurfaceContainer>> result;
    for (const auto& container : containers)
        if (container->detachFromParent) result.push_back(container);
    return result;
}

// Lets the app edit commandLine before the settings are stored. The settings and the count are
// recorded even when initializeSucceeds is false.
bool FakeBrowserEngine::initialize(const BrowserEngineSettings& given, BrowserEngineApp& app) {
    ++initializations;
    app.onBeforeCommandLineProcessing(commandLine);
    settings = given;
    return initializeSucceeds;
}

// By default, browsers that have been asked to close finish closing first, and then the test's
// hook runs with the slice length.
void FakeBrowserEngine::runMessageLoopFor(Duration duration) {
    if (closesWhileWaiting) finishClosingBrowsers();
    if (onRunMessageLoop) onRunMessageLoop(duration);
}

// When refused, it returns null and records nothing.
std::shared_ptr<BrowserRequestContext> FakeBrowserEngine::createRequestContext(const RequestContextSettings& given) {
    if (refuseContexts) return nullptr;
    auto context = std::make_shared<FakeBrowserRequestContext>(given);
    context->hasCookieStore = contextsHaveCookieStores;
    contexts.push_back(context);
    return context;
}

// Always reports success; the browser exists only after finishCreatingBrowsers.
bool FakeBrowserEngine::createBrowser(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers) {
    auto creation = std::make_shared<Creation>();
    creation->params = params;
    creation->handlers = std::move(handlers);
    creations.push_back(creation);
    return true;
}

// Creations that already have a host are skipped, so repeated calls create each browser once.
void FakeBrowserEngine::finishCreatingBrowsers() {
    for (const auto& creation : std::vector(creations)) {
        if (creation->host) continue;
        creation->host = std::make_shared<FakeBrowserHost>();
        creation->handlers->onAfterCreated(creation->host);
    }
}

// A browser needs a host, at least one close request and no earlier close; onBeforeClose therefore
// fires once per browser.
void FakeBrowserEngine::finishClosingBrowsers() {
    for (const auto& creation : std::vector(creations)) {
        if (!creation->host || creation->closed || creation->host->closeRequests.empty()) continue;
        creation->closed = true;
        creation->handlers->onBeforeClose();
    }
}

void FakeBrowserEngine::makeCookieStoresReady() {
    for (const auto& context : std::vector(contexts)) context->makeCookieStoreReady();
}

// Matches the URL the browser was created with, not the host's current url. It returns the first
// open match, and null for browsers that are not yet created or are closed.
FakeBrowserHost* FakeBrowserEngine::hostFor(const std::string& url) const {
    for (const auto& creation : creations)
        if (creation->host && creation->params.url == url && !creation->closed) return creation->host.get();
    return nullptr;
}

}  // namespace pellora
