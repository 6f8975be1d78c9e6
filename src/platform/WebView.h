// The web view of an Engine window and everything the window configures on it: user
// scripts, script message handlers (with and without reply, per script world),
// navigation / response / new-window policies, evaluation, calling a function with
// arguments, and web-process termination. Main thread only. The delegate is held weakly.
//
// Script messages carry the sending frame's main-frame flag, security origin and request
// URL, so bridges can check who is talking to them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "platform/UrlErrorDomain.h"
#include "platform/View.h"

namespace pellora {

// A main-frame navigation as the delegate sees it; 0 is never a navigation.
using NavigationId = std::uint64_t;

inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";

struct WebError {
    std::string domain;
    int code = 0;
    std::string description;
};

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

struct NavigationAction {
    std::optional<std::string> url;  // absent: the request has no URL
    bool hasTargetFrame = true;
    bool targetIsMainFrame = true;
    NavigationType type = NavigationType::other;
    // A person's click or key started it; a script on its own did not.
    bool userGesture = false;
};

enum class NavigationActionPolicy { allow, cancel };
enum class NavigationResponsePolicy { allow, cancel, download };

struct NavigationResponse {
    std::string url;
    bool isMainFrame = true;
    std::optional<int> httpStatus;                // absent for non-HTTP responses
    std::map<std::string, std::string> headers;   // names lower-cased
    std::string mimeType;
    bool canShowMIMEType = true;
    std::optional<std::string> suggestedFilename;
    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

// An opaque origin (a sandboxed document, a data: URL) has no protocol, host or port.
struct SecurityOrigin {
    std::string protocol;
    std::string host;
    int port = 0;  // 0: the scheme's default
};

struct ScriptMessage {
    std::string name;
    Json body;
    bool isMainFrame = false;
    SecurityOrigin securityOrigin;
    std::optional<std::string> requestURL;  // the sending frame's URL
    // The body as the JSON text the page sent; for handlers that take it unparsed.
    std::string bodyJSON;
    // The sending frame held a user activation (a recent click or key press) when it sent;
    // read where the page cannot forge it.
    bool userActivation = false;
};

// Answers a reply-capable message: a JSON result, or an error message.
using ScriptReply = std::function<void(std::optional<Json> result, std::optional<std::string> error)>;

struct UserScript {
    std::string source;
    bool mainFrameOnly = true;
    std::optional<std::string> worldName;  // absent: the page's own world
};

struct URLRequest {
    std::string url;
    double timeoutSeconds = 60;
    std::map<std::string, std::string> headers;
};

// What the page asked to pick: files (one or several) or one folder.
struct OpenPanelRequest {
    bool directories = false;
    bool multiple = false;
};

// The outcome of an evaluation: a JSON value (null for undefined) or an error.
struct ScriptResult {
    std::optional<Json> value;
    std::optional<WebError> error;
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void didStartProvisionalNavigation(NavigationId) {}
    virtual void didCommitNavigation(NavigationId) {}
    virtual void didFinishNavigation(NavigationId) {}
    virtual void didFailNavigation(NavigationId, const WebError&) {}
    virtual void didFailProvisionalNavigation(NavigationId, const WebError&) {}
    virtual void webContentProcessDidTerminate() {}
    virtual NavigationActionPolicy decidePolicyForNavigationAction(const NavigationAction&) {
        return NavigationActionPolicy::allow;
    }
    virtual NavigationResponsePolicy decidePolicyForNavigationResponse(const NavigationResponse&) {
        return NavigationResponsePolicy::allow;
    }
    // The page asked for a new window; the web view never creates one itself.
    virtual void createWebViewRequested(const NavigationAction&) {}
    // A response became a download: `completion` gets the path to save it at, or nothing,
    // which cancels it. It may run later.
    virtual void decideDownloadDestination(const std::string& /*suggestedFilename*/,
                                           std::function<void(std::optional<std::string> path)> completion) {
        completion(std::nullopt);
    }
    virtual void downloadDidFinish() {}
    // Also for a cancelled download: the error is then in NSURLErrorDomain, code -999.
    virtual void downloadDidFail(const WebError&) {}
    // The page asked for files: `completion` gets the chosen paths, or nothing when nothing
    // was chosen. It may run later.
    virtual void runOpenPanel(const OpenPanelRequest&,
                              std::function<void(std::optional<std::vector<std::string>> paths)> completion) {
        completion(std::nullopt);
    }
};

class WebView;

struct WebViewConfiguration {
    bool elementFullscreenEnabled = true;
    std::vector<UserScript> userScripts;
    // A view whose web process the new view starts in, instead of launching one of its own
    // (launching one takes a large part of a second). Only for a view that showed nothing
    // but our own pages: the new view's page then shares the process with them.
    std::shared_ptr<WebView> sharesProcessWith;
};

class WebView : public virtual View {
public:
    virtual void setDelegate(std::weak_ptr<WebViewDelegate> delegate) = 0;

    virtual void addScriptMessageHandler(const std::string& name,
                                         const std::optional<std::string>& worldName,
                                         std::function<void(const ScriptMessage&)> handler) = 0;
    virtual void addScriptMessageHandlerWithReply(
        const std::string& name, const std::optional<std::string>& worldName,
        std::function<void(const ScriptMessage&, ScriptReply)> handler) = 0;
    // Like addScriptMessageHandler, but the body arrives unparsed, as `bodyJSON` (`body`
    // stays null): the handler checks the sender and the size before it pays for a parse.
    virtual void addScriptMessageTextHandler(const std::string& name,
                                             const std::optional<std::string>& worldName,
                                             std::function<void(const ScriptMessage&)> handler) = 0;
    virtual void removeAllScriptMessageHandlers() = 0;

    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadFileURL(const std::string& path, double timeoutSeconds) = 0;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) = 0;
    virtual void stopLoading() = 0;
    // The committed (or loading) URL; absent before the first load.
    virtual std::optional<std::string> url() const = 0;

    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(ScriptResult)> completion) = 0;
    // Calls `functionBody` with `arguments` (a JSON object whose keys become the
    // function's parameters) in `worldName` (absent: the page world).
    virtual void callAsyncJavaScript(const std::string& functionBody, const Json& arguments,
                                     const std::optional<std::string>& worldName,
                                     std::function<void(ScriptResult)> completion) = 0;
};

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) = 0;
};

}  // namespace pellora
