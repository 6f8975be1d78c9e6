// Fake web view: records configuration, handlers, loads, evaluations and calls; the test
// plays the page and the network by driving navigation events and answering evaluations.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeViews.h"
#include "platform/WebView.h"

namespace pellora {

// A message posted by the page's main frame at `pageURL`, whose origin is `origin`.
inline ScriptMessage mainFrameMessage(std::string name, Json body, SecurityOrigin origin, std::string pageURL) {
    return ScriptMessage{std::move(name), std::move(body), true, std::move(origin), std::move(pageURL)};
}

// Serves both as a node in the fake view tree and as a platform web view; everything the code
// under test does to it is recorded in the public fields below, and nothing loads or runs unless
// the test drives it.
class FakeWebView final : public FakeView, public WebView {
public:
    // FakeView's kind tag marks this node as a web view; the configuration is kept as given so
    // tests can inspect it.
    explicit FakeWebView(WebViewConfiguration configuration) : configuration(std::move(configuration)) {
        kind = "webview";
    }

    // Held weakly, so the fake never keeps a delegate alive; once the delegate is destroyed,
    // delegate() returns null.
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = delegate; }
    void addScriptMessageHandler(const std::string& name, const std::optional<std::string>& worldName,
                                 std::function<void(const ScriptMessage&)> handler) override;
    void addScriptMessageHandlerWithReply(
        const std::string& name, const std::optional<std::string>& worldName,
        std::function<void(const ScriptMessage&, ScriptReply)> handler) override;
    void addScriptMessageTextHandler(const std::string& name, const std::optional<std::string>& worldName,
                                     std::function<void(const ScriptMessage&)> handler) override;
    // Drops every registered handler at once, whatever world or kind it was added under.
    void removeAllScriptMessageHandlers() override { handlers.clear(); }
    void loadRequest(const URLRequest& request) override;
    void loadFileURL(const std::string& path, double timeoutSeconds) override;
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
    // Only counted: no navigation is cancelled and no delegate call is made.
    void stopLoading() override { ++stopCount; }
    // Reports whatever currentURL holds, so it changes only when the test starts a navigation or
    // sets the field.
    std::optional<std::string> url() const override { return currentURL; }
    void evaluateJavaScript(const std::string& script,
                            std::function<void(ScriptResult)> completion) override;
    void callAsyncJavaScript(const std::string& functionBody, const Json& arguments,
                             const std::optional<std::string>& worldName,
                             std::function<void(ScriptResult)> completion) override;

    // --- Test drivers -------------------------------------------------------------------
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    // A main-frame navigation to `url` starts: the URL becomes current, the delegate hears it.
    NavigationId startNavigation(const std::string& url);
    void commit(NavigationId id);
    void finish(NavigationId id);
    void fail(NavigationId id, const WebError& error);
    void failProvisional(NavigationId id, const WebError& error);
    void crash();
    // Answers the oldest unanswered evaluation.
    void answerEvaluation(ScriptResult result);
    // Looks up handlers by name only, so any of the three registration kinds in any world counts.
    bool hasHandler(const std::string& name) const;

    // One record per registration; the three callback slots correspond to the three add methods.
    struct Handler {
        std::string name;
        std::optional<std::string> world;
        std::function<void(const ScriptMessage&)> plain;
        std::function<void(const ScriptMessage&, ScriptReply)> withReply;
        std::function<void(const ScriptMessage&)> text;  // takes `bodyJSON`, unparsed
    };
    struct Evaluation {
        std::string script;
        std::function<void(ScriptResult)> completion;
    };
    struct Call {
        std::string body;
        Json arguments;
        std::optional<std::string> world;
    };

    WebViewConfiguration configuration;
    std::vector<Handler> handlers;
    std::vector<URLRequest> loadedRequests;
    std::vector<std::string> loadedFiles;
    std::vector<std::string> loadedHTML;
    // Kept in arrival order; answerEvaluation completes the front entry, so answers must be given
    // in the order the scripts were evaluated.
    std::deque<Evaluation> pendingEvaluations;
    // Function calls then wait for answerEvaluation too, instead of completing at once.
    bool holdCalls = false;
    // Every evaluated script, kept after it has been answered, unlike pendingEvaluations.
    std::vector<std::string> evaluatedScripts;
    // One entry per callAsyncJavaScript, with its body, arguments and world.
    std::vector<Call> calls;
    std::optional<std::string> currentURL;
    int stopCount = 0;

private:
    std::weak_ptr<WebViewDelegate> delegate_;
    // Navigation ids are handed out from 1 upward.
    NavigationId nextNavigation_ = 1;
};

class FakeWebViewFactory final : public WebViewFactory {
public:
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    // Null both when nothing was made and when the newest web view has already been destroyed,
    // since made holds weak pointers.
    std::shared_ptr<FakeWebView> last() const { return made.empty() ? nullptr : made.back().lock(); }
    // Weak, so recording a view here does not extend its life beyond its real owners.
    std::vector<std::weak_ptr<FakeWebView>> made;
};

}  // namespace pellora
