// A browser profile on WebKitGTK: its own WebKitWebsiteDataManager (data, cache and the
// SQLite cookie store inside the profile directory) and WebKitWebContext, and a small
// preference store kept as JSON in the profile directory. WebKitGTK offers no form
// autofill, so "autofill.profile_enabled" only records the profile's wish.
//
// Main thread only; shared by the controller that activated the profile and its browsers.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "base/Json.h"
#include "platform/BrowserRequestContext.h"

namespace pellora {

class WebKitRequestContext final : public BrowserRequestContext,
                                   public std::enable_shared_from_this<WebKitRequestContext> {
public:
    explicit WebKitRequestContext(const std::filesystem::path& profileDirectory);
    ~WebKitRequestContext() override;
    WebKitRequestContext(const WebKitRequestContext&) = delete;
    WebKitRequestContext& operator=(const WebKitRequestContext&) = delete;

    bool getCookieManager(std::shared_ptr<BrowserCompletionCallback> ready) override;
    std::optional<Json> preference(const std::string& name) const override;
    bool setPreference(const std::string& name, const Json& value, std::string& error) override;

    WebKitWebContext* context() const { return context_; }

private:
    std::filesystem::path preferencesPath() const { return directory_ / "Preferences"; }

    std::filesystem::path directory_;
    WebKitWebsiteDataManager* dataManager_;
    WebKitWebContext* context_;
    Json preferences_;
};

}  // namespace pellora
