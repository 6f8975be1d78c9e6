/*
 * Clears one origin's site data in two parallel parts: storage through the DevTools method
 * Storage.clearDataForOrigin, and the cookies for the URL through the request context. Each part
 * sets its done flag and calls tryFinish. The last part to finish clears HTTP auth credentials,
 * closes connections, releases browser and context, and calls the completion once, with true only
 * when both parts succeeded. abandon ends it early with false. weak_from_this and shared_from_this
 * mean a shared_ptr must own the coordinator before start runs.
 */
#include "browser/SiteDataClearCoordinator.h"

#include <utility>

namespace pellora {

SiteDataClearCoordinator::SiteDataClearCoordinator(std::shared_ptr<BrowserHost> browser,
                                                   std::shared_ptr<BrowserRequestContext> context, std::string url,
                                                   std::string origin, Completion completion)
    : browser_(std::move(browser)),
      context_(std::move(context)),
      url_(std::move(url)),
      origin_(std::move(origin)),
      completion_(std::move(completion)) {}

void SiteDataClearCoordinator::start() {
    // Without a browser or a context, both parts count as done at once and tryFinish runs right
    // away.
    if (!browser_ || !context_) {
        storageDone_ = cookiesDone_ = true;
        return tryFinish();
    }
    startStorage();
    startCookies();
    // tryFinish covers the case where both parts completed synchronously or could not start.
    tryFinish();
}

void SiteDataClearCoordinator::startStorage() {
    browser_->addDevToolsMessageObserver(weak_from_this());
    messageId_ = browser_->executeDevToolsMethod(0, "Storage.clearDataForOrigin",
                                                 Json{{"origin", origin_}, {"storageTypes", "all"}});
    // A message id of 0 means the method was not sent, so storage counts as done without an
    // answer.
    if (messageId_ == 0) storageDone_ = true;
}

void SiteDataClearCoordinator::startCookies() {
    // The answer may come before this returns; it finds storage still running or done.
    if (!context_->deleteCookies(url_, shared_from_this())) cookiesDone_ = true;
}

void SiteDataClearCoordinator::onDevToolsMethodResult(int messageId, bool success, const std::string&) {
    // The observer sees every DevTools result, so only the answer to this message id counts, and
    // only once.
    if (finished_ || storageDone_ || messageId != messageId_) return;
    storageDone_ = true;
    storageSucceeded_ = success;
    tryFinish();
}

void SiteDataClearCoordinator::onComplete(int numDeleted) {
    if (finished_ || cookiesDone_) return;
    cookiesDone_ = true;
    // A negative count is a failure; deleting zero cookies still succeeds.
    cookiesSucceeded_ = numDeleted >= 0;
    tryFinish();
}

void SiteDataClearCoordinator::abandon() {
    if (finished_) return;
    finished_ = true;
    browser_.reset();
    context_.reset();
    // std::exchange empties the member before the call, so a late result or a second abandon can
    // never call the completion again.
    std::exchange(completion_, nullptr)(false);
}

void SiteDataClearCoordinator::tryFinish() {
    if (finished_ || !storageDone_ || !cookiesDone_) return;
    finished_ = true;
    if (context_) {
        context_->clearHttpAuthCredentials();
        context_->closeAllConnections();
    }
    browser_.reset();
    context_.reset();
    // Last: the completion may let go of this coordinator.
    std::exchange(completion_, nullptr)(storageSucceeded_ && cookiesSucceeded_);
}

}  // namespace pellora
