// Clears one origin's site data in a tab's profile: its storage through the browser's
// DevTools-shaped Storage.clearDataForOrigin, its cookies through the profile's cookie
// store, both at once; then forgets the profile's HTTP credentials and connections and
// answers once, successful only when both parts were.
//
// Main thread only. The controller keeps it until it finished (the browser holds its
// observers weakly); it holds the browser and the profile until then.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/BrowserHost.h"
#include "platform/BrowserRequestContext.h"

namespace pellora {

class SiteDataClearCoordinator final : public DevToolsMessageObserver,
                                       public BrowserDeleteCookiesCallback,
                                       public std::enable_shared_from_this<SiteDataClearCoordinator> {
public:
    using Completion = std::function<void(bool success)>;

    SiteDataClearCoordinator(std::shared_ptr<BrowserHost> browser, std::shared_ptr<BrowserRequestContext> context,
                             std::string url, std::string origin, Completion completion);

    // Starts both parts; may finish before it returns when neither can start.
    void start();
    bool finished() const { return finished_; }
    // Answers at once, unsuccessfully, when the browser it works in is going away; the
    // parts still running are no longer heard.
    void abandon();

    void onDevToolsMethodResult(int messageId, bool success, const std::string& result) override;
    // The cookie deletion's answer.
    void onComplete(int numDeleted) override;

private:
    void startStorage();
    void startCookies();
    void tryFinish();

    std::shared_ptr<BrowserHost> browser_;
    std::shared_ptr<BrowserRequestContext> context_;
    std::string url_;
    std::string origin_;
    Completion completion_;
    int messageId_ = 0;
    bool storageDone_ = false;
    bool cookiesDone_ = false;
    bool storageSucceeded_ = false;
    bool cookiesSucceeded_ = false;
    bool finished_ = false;
};

}  // namespace pellora
