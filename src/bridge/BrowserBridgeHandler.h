// The native end of the browser bridge of one Engine web view: the "pelloraBrowser" script
// message handler. It accepts only well-formed requests from the main frame of the
// Engine's origin, binds itself to the first page instance that proves its document id,
// keeps surface leases, scopes remote connections' profiles, hands the request to the
// window's native browser controller and delivers the answer — and the controller's events
// — back into the page as script arguments. Agent search (one search tool process per
// window at a time) and browser worker signing it answers itself.
//
// Main thread only. Created by the window with each web view that hosts the browser and
// invalidated when that web view is torn down; the web view's handler, the controller's
// completions and script callbacks hold it weakly and do nothing once it is gone.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Json.h"
#include "bridge/AgentSearchProcess.h"
#include "bridge/BrowserBridge.h"
#include "bridge/BrowserBridgeMessage.h"
#include "bridge/BrowserDocumentState.h"
#include "bridge/BrowserSurfaceLeaseState.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/BrowserSurfaceHost.h"
#include "platform/ProcessLauncher.h"
#include "platform/WebView.h"
#include "platform/WorkQueue.h"

namespace pellora {

class BrowserBridgeHandler final : public BrowserBridge, public std::enable_shared_from_this<BrowserBridgeHandler> {
public:
    static constexpr const char* kMessageName = "pelloraBrowser";
    static constexpr const char* kEventName = "pellora:browser-event";
    // Unbound messages waiting for the page to prove its document id; a page that floods
    // the bridge before it is bound gets the rest dropped (its promises time out).
    static constexpr int kMaxBindingsInFlight = 64;

    // The native browser's ports, and what the commands the bridge answers itself use.
    struct Environment {
        BrowserRuntime& runtime;
        Workspace& workspace;
        ProcessLauncher& launcher;  // starts the agent search tool
        WorkQueue& searchQueue;     // where a search's output is read
        std::function<pellora::Environment()> processEnvironment;  // the application's
        std::filesystem::path applicationSupport;  // holds the browser workers' key files
    };

    BrowserBridgeHandler(std::weak_ptr<WebView> webView, std::shared_ptr<BrowserSurfaceHost> hostView,
                         const BrowserBridgeRequest& request, std::string profilesRoot, Environment environment);
    ~BrowserBridgeHandler() override;
    BrowserBridgeHandler(const BrowserBridgeHandler&) = delete;
    BrowserBridgeHandler& operator=(const BrowserBridgeHandler&) = delete;

    // A handler for the request's window, registered on `webView` as "pelloraBrowser" in the
    // page's world, with `hostView` holding its surfaces.
    static std::shared_ptr<BrowserBridgeHandler> install(const std::shared_ptr<WebView>& webView,
                                                         std::shared_ptr<BrowserSurfaceHost> hostView,
                                                         const BrowserBridgeRequest& request,
                                                         Environment environment);

    // The message entry point; refused messages are dropped without an answer.
    void receive(const ScriptMessage& message);

    // BrowserBridge.
    void setAllowedOrigin(const std::string& origin) override;
    void resetDocumentState() override;
    void setAllSurfacesVisible(bool visible) override;
    void invalidate() override;
    std::shared_ptr<View> hostView() const override { return hostView_; }

    // --- Fields ------------------------------------------------------------------------
    std::weak_ptr<WebView> webView;
    const std::string windowID;
    std::string allowedOrigin;
    std::unique_ptr<PelloraBrowserNativeController> controller;
    BrowserSurfaceLeaseState surfaceLeases;
    BrowserDocumentState documentState;
    const std::optional<std::string> connectionID;
    const std::optional<std::filesystem::path> localEngineDirectory;
    const std::string profilesRoot;
    std::shared_ptr<AgentSearchProcess> agentSearchProcess;
    bool valid = true;

private:
    // The page instance a message was accepted for.
    struct Binding {
        std::uint64_t generation = 0;
        std::string documentID;
    };

    bool accepts(const ScriptMessage& message) const;
    void bindThenDispatch(BrowserBridgeMessage message);
    void dispatch(BrowserBridgeMessage message, const Binding& binding);
    bool stillBound(const Binding& binding) const;
    void route(const BrowserBridgeMessage& message, Json request, const Binding& binding);
    void recordMount(const BrowserBridgeMessage& message, const Json& response, const Binding& binding);
    void answer(const BrowserBridgeMessage& message, Json response, const Binding& binding);
    Json scopedArgs(Json& request) const;
    void sendToController(const std::string& command, const std::string& tabId, const std::string& surfaceId);
    void answerItself(const BrowserBridgeMessage& message, const Json& request, const Binding& binding);
    void startAgentSearch(const BrowserBridgeMessage& message, const Json& args, const Binding& binding);
    void stopAgentSearch();

    static void deliverResponse(WebView& webView, const std::string& requestId, const Json& response);
    static void deliverEvent(const std::weak_ptr<WebView>& webView, const Json& event);

    Environment environment_;
    std::shared_ptr<BrowserSurfaceHost> hostView_;
    int bindingsInFlight_ = 0;
};

}  // namespace pellora
