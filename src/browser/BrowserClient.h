// One tab's browser handlers: the browser's life span (counted by the runtime) and its
// address, title and loading reports, which update the tab, save the session and tell
// the page. Load errors, popups, crashes, fullscreen, favicons, downloads and permissions
// are heard by the engine and join here with the events that report them.
//
// Main thread only. Shared by the tab record and the engine (until after onBeforeClose);
// holds its controller weakly, so a late report after shutdown does nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/BrowserHandlers.h"

namespace pellora {

class BrowserRuntime;
class ControllerImpl;
struct TabRecord;

class BrowserClient final : public BrowserHandlers {
public:
    BrowserClient(std::weak_ptr<ControllerImpl> controller, BrowserRuntime& runtime, std::string tabId);

    void onAfterCreated(std::shared_ptr<BrowserHost> browser) override;
    void onBeforeClose() override;
    void onAddressChange(const std::string& url) override;
    void onTitleChange(const std::string& title) override;
    void onLoadingStateChange(bool loading, bool canGoBack, bool canGoForward) override;

    const std::string& tabId() const { return tabId_; }

private:
    struct LoadingFlags {
        bool loading;
        bool canGoBack;
        bool canGoForward;
    };
    // The one update step behind address, title and loading reports.
    void update(const std::optional<std::string>& url, const std::optional<std::string>& title,
                std::optional<LoadingFlags> flags);

    std::weak_ptr<ControllerImpl> controller_;
    BrowserRuntime& runtime_;
    std::string tabId_;
};

}  // namespace pellora
