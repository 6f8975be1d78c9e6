// The page bridge's native end: the reply-capable script message handler "pelloraShell"
// of one Engine web view. It answers only the Engine page's own main frame, stores the
// page's language as the desktop language, opens links in the user's browser, and — for
// the local Engine only — runs the Engine tool for grants and reset tokens.
//
// Main thread only. Created by the window with each web view (it holds it through the
// PageBridge seam); the web view's handler and running tool tasks hold it weakly or keep
// it alive until they answered. `valid` goes false when the window tears the web view down.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/EventLoop.h"
#include "base/Json.h"
#include "base/Task.h"
#include "platform/BundleInfo.h"
#include "platform/WebView.h"
#include "platform/Workspace.h"
#include "windows/BridgeRequest.h"
#include "windows/LocaleChangeCoalescer.h"
#include "windows/WindowBridges.h"

namespace pellora {

class EngineManager;

class BridgeHandler final : public PageBridge, public std::enable_shared_from_this<BridgeHandler> {
public:
    static constexpr const char* kMessageName = "pelloraShell";

    BridgeHandler(std::shared_ptr<EngineManager> engineManager, std::string engineURL, bool local,
                  Workspace& workspace);

    // A handler for the request's window, registered on `webView` in the page's world.
    // Absent when the Engine manager is gone.
    static std::shared_ptr<BridgeHandler> install(WebView& webView, const PageBridgeRequest& request,
                                                  Workspace& workspace);
    // Fills the page-bridge members of `bridges`: the desktop bridge script and the handler.
    static void provide(WindowBridges& bridges, const BundleInfo& bundle, Workspace& workspace);

    // Answers `message` exactly once through `reply`, at once or from a tool task.
    void receive(const ScriptMessage& message, ScriptReply reply);

    void invalidate() override { valid = false; }
    // A refused link or new window of the page: opened by the open-external rule.
    void openExternal(const std::string& url, bool userGesture) override;

    // Whether `message` comes from the main frame of a page on `engineURL`'s origin.
    static bool isTrustedSender(const ScriptMessage& message, const std::string& engineURL);
    // The page's own request: the open-external rule, refused with "open_failed" (and a log
    // line) unless the page holds a user activation and a second has passed since the last
    // link it opened, so a hostile page cannot flood the desktop with browser tabs.
    Json openExternalFromPage(const std::string& url, bool userActivation);
    static constexpr Duration kExternalOpenInterval = std::chrono::seconds(1);

    // The open-external rule: {"ok": true} once the workspace opened an http(s) URL, else
    // {"ok": false, "error": "invalid_url" / "unsupported_scheme" / "open_failed"}.
    static Json openExternalReply(Workspace& workspace, const std::string& url);

    // --- Fields ------------------------------------------------------------------------
    const std::shared_ptr<EngineManager> engineManager;
    const std::string engineURL;
    const bool local;
    bool valid = true;

private:
    static Task<void> runGrantTool(std::shared_ptr<BridgeHandler> self, std::vector<std::string> arguments,
                                   ScriptReply reply);
    static Task<void> runResetTokenTool(std::shared_ptr<BridgeHandler> self, std::vector<std::string> arguments,
                                        ScriptReply reply);

    Workspace& workspace_;
    LocaleChangeCoalescer localeChanges_;
    std::optional<Duration> lastExternalOpen_;  // main loop uptime of the last page-requested open
};

}  // namespace pellora
