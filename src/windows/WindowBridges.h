// The script bridges an Engine window installs into its page and the decisions it hands
// to them. Each member is filled by the subsystem that provides it; while one is empty the
// window goes without that bridge (no script, no handler) and takes the plain path the
// comment names. Main thread only; shared by every window, owned by the shell.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/BrowserBridge.h"
#include "platform/WebView.h"

namespace pellora {

class EngineManager;

// A page bridge attached to one web view; invalidated when the web view goes.
class PageBridge {
public:
    virtual ~PageBridge() = default;
    virtual void invalidate() = 0;
    // The page asked to open `url` outside the window (a refused link or new window);
    // `userGesture`: a person's click or key started it.
    virtual void openExternal(const std::string& url, bool userGesture) = 0;
};

struct PageBridgeRequest {
    std::weak_ptr<EngineManager> engineManager;
    std::string engineURL;
    bool local = true;
    bool compact = false;
};

struct WindowBridges {
    // The desktop bridge user script for a window (injected at document start, main frame
    // only). Empty: no script.
    std::function<UserScript(const PageBridgeRequest&)> pageBridgeScript;
    // Registers the page bridge's "pelloraShell" handler on `webView`. Empty: no page bridge,
    // and refused links are dropped.
    std::function<std::shared_ptr<PageBridge>(WebView& webView, const PageBridgeRequest&)> makePageBridge;
    // The browser bridge user script for a browser window id. Empty: no script.
    std::function<UserScript(const std::string& browserWindowID)> browserBridgeScript;
    // Registers the "pelloraBrowser" handler and the native browser host. Empty: the
    // window shows no native browser.
    std::function<std::shared_ptr<BrowserBridge>(const std::shared_ptr<WebView>& webView,
                                                  const BrowserBridgeRequest&)>
        makeBrowserBridge;
};

}  // namespace pellora
