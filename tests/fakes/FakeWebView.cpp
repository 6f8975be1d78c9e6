/*
 * Records what the code under test asks of a web view, such as handlers, loads and scripts, and
 * lets tests drive navigation and script answers. Evaluations wait in a first-in, first-out queue
 * until answerEvaluation is called. Async calls complete at once with null unless holdCalls is
 * set. The navigation drivers forward to the delegate, if there is one, using ids from a per-view
 * counter.
 */
#include "fakes/FakeWebView.h"

#include <algorithm>

namespace pellora {

void FakeWebView::addScriptMessageHandler(const std::string& name,
                                          const std::optional<std::string>& worldName,
                                          std::function<void(const ScriptMessage&)> handler) {
    // Only one of the three function slots is filled, by position, so a test can tell which kind
    // of handler was registered.
    handlers.push_back(Handler{name, worldName, std::move(handler), nullptr, nullptr});
}

void FakeWebView::addScriptMessageHandlerWithReply(
    const std::string& name, const std::optional<std::string>& worldName,
    std::function<void(const ScriptMessage&, ScriptReply)> handler) {
    handlers.push_back(Handler{name, worldName, nullptr, std::move(handler), nullptr});
}

void FakeWebView::addScriptMessageTextHandler(const std::string& name, const std::optional<std::string>& worldName,
                                              std::function<void(const ScriptMessage&)> handler) {
    handlers.push_back(Handler{name, worldName, nullptr, nullptr, std::move(handler)});
}

void FakeWebView::loadRequest(const URLRequest& request) { loadedRequests.push_back(request); }

void FakeWebView::loadFileURL(const std::string& path, double) { loadedFiles.push_back(path); }

void FakeWebView::loadHTMLString(const std::string& html, const std::optional<std::string>&) {
    loadedHTML.push_back(html);
}

void FakeWebView::evaluateJavaScript(const std::string& script,
                                     std::function<void(ScriptResult)> completion) {
    evaluatedScripts.push_back(script);
    // The script is kept twice: evaluatedScripts as lasting history, and pendingEvaluations until
    // a test answers it.
    pendingEvaluations.push_back(Evaluation{script, std::move(completion)});
}

void FakeWebView::callAsyncJavaScript(const std::string& functionBody, const Json& arguments,
                                      const std::optional<std::string>& worldName,
                                      std::function<void(ScriptResult)> completion) {
    calls.push_back(Call{functionBody, arguments, worldName});
    // Held calls share the evaluation queue, so answerEvaluation answers whichever request came
    // first. Calls that are not held complete synchronously with a null Json and an empty second
    // field.
    if (holdCalls) pendingEvaluations.push_back(Evaluation{functionBody, std::move(completion)});
    else if (completion) completion(ScriptResult{Json(nullptr), std::nullopt});
}

NavigationId FakeWebView::startNavigation(const std::string& url) {
    // Each call takes a new id, which the test must pass to commit, finish or fail for the
    // delegate to match the events.
    NavigationId id = nextNavigation_++;
    currentURL = url;
    // The URL is set before the delegate hears of the start. Without a delegate, the id is still
    // used up and returned.
    if (auto d = delegate()) d->didStartProvisionalNavigation(id);
    return id;
}

void FakeWebView::commit(NavigationId id) {
    if (auto d = delegate()) d->didCommitNavigation(id);
}

void FakeWebView::finish(NavigationId id) {
    if (auto d = delegate()) d->didFinishNavigation(id);
}

void FakeWebView::fail(NavigationId id, const WebError& error) {
    if (auto d = delegate()) d->didFailNavigation(id, error);
}

void FakeWebView::failProvisional(NavigationId id, const WebError& error) {
    if (auto d = delegate()) d->didFailProvisionalNavigation(id, error);
}

void FakeWebView::crash() {
    if (auto d = delegate()) d->webContentProcessDidTerminate();
}

void FakeWebView::answerEvaluation(ScriptResult result) {
    if (pendingEvaluations.empty()) return;
    // The entry is taken off the queue before its completion runs, so an evaluation started by
    // that completion waits behind the rest. Answering an empty queue does nothing.
    auto evaluation = std::move(pendingEvaluations.front());
    pendingEvaluations.pop_front();
    if (evaluation.completion) evaluation.completion(std::move(result));
}

bool FakeWebView::hasHandler(const std::string& name) const {
    // Matches by name only, whatever the world or handler kind.
    return std::any_of(handlers.begin(), handlers.end(),
                       [&](const Handler& handler) { return handler.name == name; });
}

std::shared_ptr<WebView> FakeWebViewFactory::makeWebView(const WebViewConfiguration& configuration) {
    auto view = std::make_shared<FakeWebView>(configuration);
    // Every view made is kept and shared, so tests can reach and drive the views handed to the
    // code under test.
    made.push_back(view);
    return view;
}

}  // namespace pellora
