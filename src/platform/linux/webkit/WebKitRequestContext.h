// A browser profile on WebKitGTK: its own WebKitWebsiteDataManager (data, cache and the
// SQLite cookie store inside the profile directory) and WebKitWebContext, and a small
// preference store kept as JSON in the profile directory. WebKitGTK offers no form
// autofill, so "autofill.profile_enabled" only records the profile's wish. A site's
// cookies are deleted by host: a cookie its whole registrable domain shares (a Domain
// attribute naming a parent) belongs to the other origins of that domain too and stays.
// WebKitGTK 4.1 offers no way to forget HTTP authentication of one context or to close its
// connections: both ask for nothing and leave that to the network process's own expiry.
//
// Whether the profile's processes run in WebKit's bubblewrap sandbox is decided once,
// after the context is made and before its first web process: the engine's probe answers
// through the main loop, and the cookie store is reported ready only after that answer,
// so no browser (and no web process) exists before the decision. Its pages load no web
// process extension, so the sandbox needs no path of ours.
//
// A profile that keeps session cookies saves them beside the cookie database, which keeps
// only the cookies that expire, and has them back in the store before its first browser.
//
// Main thread only; shared by the controller that activated the profile and its browsers.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "base/Json.h"
#include "platform/BrowserRequestContext.h"
#include "platform/linux/webkit/WebKitSessionCookies.h"

namespace pellora {

class WebKitRequestContext final : public BrowserRequestContext,
                                   public std::enable_shared_from_this<WebKitRequestContext> {
public:
    WebKitRequestContext(const std::filesystem::path& profileDirectory, bool persistSessionCookies);
    ~WebKitRequestContext() override;
    WebKitRequestContext(const WebKitRequestContext&) = delete;
    WebKitRequestContext& operator=(const WebKitRequestContext&) = delete;

    bool getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) override;
    std::optional<Json> preference(const std::string& name) const override;
    bool setPreference(const std::string& name, const Json& value, std::string& error) override;
    bool deleteCookies(const std::string& url, std::shared_ptr<BrowserDeleteCookiesCallback> completion) override;
    void clearHttpAuthCredentials() override {}
    void closeAllConnections() override {}

    // Turns the sandbox on or leaves it off, then lets the cookie store's waiting
    // requests go on; the first decision stands.
    void decideSandbox(bool sandboxed);

    WebKitWebContext* context() const { return context_; }

private:
    std::filesystem::path preferencesPath() const { return directory_ / "Preferences"; }
    void askCookieStore(std::shared_ptr<BrowserCompletionCallback> ready);
    void cookiesRestored();

    std::filesystem::path directory_;
    WebKitWebsiteDataManager* dataManager_;
    WebKitWebContext* context_;
    Json preferences_;
    std::shared_ptr<WebKitSessionCookies> sessionCookies_;  // absent: session cookies end with the run
    bool sandboxDecided_ = false;
    bool cookiesRestored_ = false;  // the store holds the saved session cookies (or there are none)
    std::vector<std::shared_ptr<BrowserCompletionCallback>> waitingForReady_;
};

}  // namespace pellora
