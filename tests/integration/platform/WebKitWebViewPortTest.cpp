/*
 * Runs a real WebKit view through WebKitWebViewPort against a loopback ScriptedHttpServer. The
 * tests cover user scripts by frame and script world, script message handlers with and without
 * replies, JavaScript evaluation and async calls, navigation callbacks with their ids, load time
 * limits, superseded loads, and web process sharing and warm-up. Each view comes from the factory
 * shared across tests and reports to one RecordingDelegate, which logs every callback in order.
 * The helpers spin the main loop with iterateUntil until the delegate sees a navigation end or a
 * script result arrives. webProcesses reads /proc so tests can tell whether a new web process was
 * started.
 */
#include "platform/linux/webkit/WebKitWebViewPort.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/SharedWebViewFactory.h"

namespace pellora {
namespace {

using testing::iterateUntil;

// JSON equality that ignores the order of object keys (WebKit does not keep it).
bool sameJson(const std::optional<Json>& a, const Json& b) {
    // Both sides are dumped and parsed again as nlohmann::json, whose objects keep their keys
    // sorted, so key order stops mattering whatever order Json keeps. An empty `a` never matches.
    return a && nlohmann::json::parse(a->dump()) == nlohmann::json::parse(b.dump());
}
using testing::ScriptedHttpServer;

// The web processes this process has started and that still run.
std::set<int> webProcesses() {
    // Each line of /proc/<pid>/stat reads "pid (comm) state ppid ...". Entries that are not
    // processes have no stat file, so getline fails and the entry is skipped.
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name may itself hold spaces or parentheses, so it lies between the first '('
        // and the last ')'.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        int parent = 0;
        char state = 0;
        // The text after ") " starts with the one-letter state and then the parent pid.
        std::istringstream(line.substr(close + 2)) >> state >> parent;
        // The kernel cuts command names to 15 characters, so only a prefix can be matched. Zombies
        // ('Z') have exited but are not yet reaped, so they do not count. std::stoi reads the pid
        // at the start of the line.
        if (parent == ::getpid() && name.starts_with("WebKitWebProc") && state != 'Z') found.insert(std::stoi(line));
    }
    return found;
}

// An HTML page answered at once with `status` and extra `headers`.
ScriptedHttpServer::Script page(int status, const std::string& body,
                                std::map<std::string, std::string> headers = {}) {
    // Any Content-Type the caller passed is overwritten.
    headers["Content-Type"] = "text/html";
    return ScriptedHttpServer::answer(status, body, headers);
}

// One delegate callback. `error` is set only for the "fail" and "failProvisional" kinds.
struct Event {
    std::string kind;
    NavigationId id;
    std::optional<WebError> error;
};

// Logs every navigation callback, action and response in arrival order. It allows every action and
// answers responses with whatever responsePolicy holds at that moment.
class RecordingDelegate final : public WebViewDelegate {
public:
    void didStartProvisionalNavigation(NavigationId id) override { events.push_back({"start", id, {}}); }
    void didCommitNavigation(NavigationId id) override { events.push_back({"commit", id, {}}); }
    void didFinishNavigation(NavigationId id) override { events.push_back({"finish", id, {}}); }
    void didFailNavigation(NavigationId id, const WebError& e) override { events.push_back({"fail", id, e}); }
    void didFailProvisionalNavigation(NavigationId id, const WebError& e) override {
        events.push_back({"failProvisional", id, e});
    }
    NavigationActionPolicy decidePolicyForNavigationAction(const NavigationAction& action) override {
        actions.push_back(action);
        return NavigationActionPolicy::allow;
    }
    NavigationResponsePolicy decidePolicyForNavigationResponse(const NavigationResponse& response) override {
        responses.push_back(response);
        return responsePolicy;
    }
    // Only the last event is checked, so a start that comes after a finish makes this false again.
    // load clears the log first, so the result applies to the current navigation only.
    bool ended() const {
        return !events.empty() && (events.back().kind == "finish" || events.back().kind.starts_with("fail"));
    }

    std::vector<Event> events;
    std::vector<NavigationAction> actions;
    std::vector<NavigationResponse> responses;
    // A test sets this to cancel to make the view refuse the next main-frame response.
    NavigationResponsePolicy responsePolicy = NavigationResponsePolicy::allow;
};

class WebKitWebViewPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A display is needed before any view can be made.
        PELLORA_REQUIRE_DISPLAY();
        factory_ = &testing::sharedWebViewFactory();
    }

    // static_pointer_cast assumes the factory returns a WebKitWebViewPort. Every view made here
    // reports to the same delegate_.
    std::shared_ptr<WebKitWebViewPort> makeView(std::vector<UserScript> scripts = {}) {
        auto view = std::static_pointer_cast<WebKitWebViewPort>(
            factory_->makeWebView(WebViewConfiguration{true, std::move(scripts)}));
        view->setDelegate(delegate_);
        return view;
    }

    void load(WebView& view, const std::string& url) {
        // Clearing the log first keeps ended() from seeing the previous load's finish.
        delegate_->events.clear();
        view.loadRequest(URLRequest{url, 60, {}});
        // A failed ASSERT here returns from load only, so the calling test goes on and checks the
        // events it has.
        ASSERT_TRUE(iterateUntil([&] { return delegate_->ended(); })) << url;
    }

    ScriptResult evaluate(WebView& view, const std::string& script) {
        std::optional<ScriptResult> result;
        // The callback writes a local through a reference, so the loop below must wait for it.
        view.evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(iterateUntil([&] { return result.has_value(); })) << script;
        // If the wait gives up, the failure has already been recorded and an empty ScriptResult is
        // returned.
        return result.value_or(ScriptResult{});
    }

    // Evaluates until the page produced a non-null value for `expression`.
    Json awaitValue(WebView& view, const std::string& expression) {
        Json value;
        iterateUntil([&] {
            value = evaluate(view, expression).value.value_or(Json(nullptr));
            return !value.is_null();
        });
        return value;
    }

    WebKitWebViewFactory* factory_ = nullptr;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    ScriptedHttpServer server_;
};

TEST_F(WebKitWebViewPortTest, UserScriptsRunAtDocumentStartPerFrameScopeAndWorld) {
    server_.route("/top", page(200, "<iframe src='/child'></iframe>"));
    server_.route("/child", page(200, "<p>child</p>"));
    // The first two scripts run in the page world; the second field decides whether a script runs
    // only in the main frame. The third runs in the named world and posts whether it can see the
    // page's globals.
    auto view = makeView({
        {"window.__mainOnly = (window.__mainOnly || 0) + 1;", true, std::nullopt},
        {"window.__allFrames = document.readyState;", false, std::nullopt},
        {"window.webkit.messageHandlers.probe.postMessage({top: window === window.top,"
         " seesPageGlobals: typeof window.__allFrames !== 'undefined'});",
         false, std::string("PelloraTestWorld")},
    });
    std::vector<ScriptMessage> worldMessages;
    view->addScriptMessageHandler("probe", std::string("PelloraTestWorld"),
                                  [&](const ScriptMessage& m) { worldMessages.push_back(m); });
    load(*view, server_.url("/top"));
    // One message per frame: the top document and its iframe.
    ASSERT_TRUE(iterateUntil([&] { return worldMessages.size() == 2; }));

    // This yields null until the iframe has finished loading, so awaitValue keeps polling. Reading
    // the iframe's contentDocument works because both frames come from the same server.
    const Json seen = awaitValue(*view, R"(document.querySelector('iframe').contentDocument.readyState ===
        'complete' ? [window.__mainOnly, window.__allFrames, frames[0].__mainOnly === undefined,
        frames[0].__allFrames] : null)");
    // __mainOnly is 1, so the script ran exactly once and only in the top frame. "loading" in both
    // frames shows the scripts ran before the documents were parsed.
    EXPECT_EQ(seen, Json::parse(R"([1, "loading", true, "loading"])"));
    int topMessages = 0;
    for (const auto& message : worldMessages) {
        topMessages += message.body["top"].get<bool>() ? 1 : 0;
        EXPECT_EQ(message.body["seesPageGlobals"], false);  // an isolated world
        // WebKit's own channel names no frame, so frame checks must refuse the message.
        EXPECT_FALSE(message.isMainFrame);
        // These messages come with no origin at all.
        EXPECT_EQ(message.securityOrigin.protocol, "");
    }
    // Of the two messages, exactly one comes from the top frame.
    EXPECT_EQ(topMessages, 1);
}

TEST_F(WebKitWebViewPortTest, PageWorldMessagesCarryTheSendingFrameAndRepliesSettlePromises) {
    // The host "localhost" makes the child cross-origin to the top page, which is served from
    // 127.0.0.1.
    const std::string childURL = server_.url("/child", "http", "localhost");
    server_.route("/top", page(200, "<iframe src='" + childURL + "'></iframe>"));
    server_.route("/child", page(200, "<p>child</p>"));
    const std::string post = R"(
        window.__results = [];
        const handlers = window.webkit.messageHandlers;
        window.__missing = typeof handlers.unknownHandler;
        handlers.bridge.postMessage({method: 'echo', n: 1}).then(r => window.__results.push(r));
        handlers.bridge.postMessage({method: 'fail'}).catch(e => window.__results.push('error: ' + e.message));
        handlers.notify.postMessage('hello');)";
    // The script runs in both frames. Each frame posts two bridge messages and one notify message,
    // which gives the 4 and 2 awaited below.
    auto view = makeView({{post, false, std::nullopt}});
    std::vector<ScriptMessage> bridgeMessages;
    std::vector<ScriptMessage> notifyMessages;
    // The reply is given either a value or an error string, never both. An error string rejects
    // the page's promise with an Error carrying that message.
    view->addScriptMessageHandlerWithReply("bridge", std::nullopt, [&](const ScriptMessage& m, ScriptReply reply) {
        bridgeMessages.push_back(m);
        if (m.body["method"] == "fail") reply(std::nullopt, std::string("bridge: untrusted origin"));
        else reply(Json{{"ok", true}, {"echo", m.body}}, std::nullopt);
    });
    view->addScriptMessageHandler("notify", std::nullopt, [&](const ScriptMessage& m) { notifyMessages.push_back(m); });

    load(*view, server_.url("/top"));
    ASSERT_TRUE(iterateUntil([&] { return bridgeMessages.size() == 4 && notifyMessages.size() == 2; }));

    // This assumes each frame's two bridge messages arrive one after the other, so messages 0 and
    // 2 come from different frames.
    const auto& top = bridgeMessages[0].isMainFrame ? bridgeMessages[0] : bridgeMessages[2];
    const auto& child = bridgeMessages[0].isMainFrame ? bridgeMessages[2] : bridgeMessages[0];
    EXPECT_TRUE(top.isMainFrame);
    EXPECT_EQ(top.name, "bridge");
    EXPECT_EQ(top.securityOrigin.protocol, "http");
    EXPECT_EQ(top.securityOrigin.host, "127.0.0.1");
    EXPECT_EQ(top.securityOrigin.port, server_.port());
    EXPECT_EQ(top.requestURL, server_.url("/top"));
    EXPECT_FALSE(child.isMainFrame);
    EXPECT_EQ(child.securityOrigin.host, "localhost");
    EXPECT_EQ(child.requestURL, childURL);
    EXPECT_EQ(notifyMessages[0].body, "hello");

    const Json results = awaitValue(*view, "window.__results.length === 2 ? window.__results : null");
    // The echo resolves before the failure is rejected, so the array order is fixed. Only the key
    // order inside objects may differ.
    EXPECT_TRUE(sameJson(results, Json::parse(R"([{"ok": true, "echo": {"method": "echo", "n": 1}},
                                       "error: bridge: untrusted origin"])"))) << results.dump();
    // A name that no handler was registered for does not appear on messageHandlers.
    EXPECT_EQ(evaluate(*view, "window.__missing").value, "undefined");
}

TEST_F(WebKitWebViewPortTest, EvaluationReturnsJsonValuesOrErrors) {
    auto view = makeView();
    // No load() here: the delegate's log is still empty for a fresh fixture, so waiting for
    // ended() is enough.
    view->loadHTMLString("<p>x</p>", std::nullopt);
    ASSERT_TRUE(iterateUntil([&] { return delegate_->ended(); }));
    const std::vector<std::pair<std::string, Json>> values = {
        {"1 + 1", 2},
        {"document.querySelectorAll('p').length === 1", true},
        {"!!document.querySelector('[data-pellora-recovery]')", false},
        {"({a: [1, null, 'x'], b: {c: 1.5}})", Json::parse(R"({"a": [1, null, "x"], "b": {"c": 1.5}})")},
        {"undefined", nullptr},
    };
    for (const auto& [script, expected] : values) {
        const auto result = evaluate(*view, script);
        EXPECT_FALSE(result.error) << script;
        EXPECT_TRUE(sameJson(result.value, expected)) << script;
    }
    // A function value cannot be turned into JSON, so it fails like a throw or a syntax error.
    for (const std::string script : {"throw new Error('boom')", "syntax error here", "(function () {})"}) {
        const auto result = evaluate(*view, script);
        ASSERT_TRUE(result.error) << script;
        EXPECT_EQ(result.error->domain, "WKErrorDomain") << script;
        EXPECT_FALSE(result.value) << script;
    }
    // The thrown message survives into the error description.
    EXPECT_NE(evaluate(*view, "throw new Error('boom')").error->description.find("boom"), std::string::npos);
}

TEST_F(WebKitWebViewPortTest, CallAsyncJavaScriptPassesArgumentsInTheChosenWorld) {
    auto view = makeView({{"window.__pageOnly = 1;", true, std::nullopt}});
    load(*view, "about:blank");
    std::optional<ScriptResult> result;
    // Each key of the arguments object becomes a local variable of the function body, and await
    // may be used inside it. The quote, backslash and é check that strings round-trip unchanged.
    view->callAsyncJavaScript(
        "await new Promise(r => setTimeout(r, 5)); return {sum: a + b.n, c: c, text: text, nested: b};",
        Json{{"a", 1}, {"b", {{"n", 2}, {"list", {1, "two", nullptr}}}}, {"c", nullptr}, {"text", "quote \" \\ \u00e9"}},
        std::nullopt, [&](ScriptResult r) { result = std::move(r); });
    ASSERT_TRUE(iterateUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->error) << result->error->description;
    EXPECT_TRUE(sameJson(result->value, Json::parse(R"({"sum": 3, "c": null, "text": "quote \" \\ \u00e9",
                                             "nested": {"n": 2, "list": [1, "two", null]}})")))
        << result->value.value_or(Json()).dump();

    // __pageOnly was set by a page-world user script. It is visible from the page world ("number")
    // but not from an isolated world ("undefined").
    for (const auto& [world, expected] : std::vector<std::pair<std::optional<std::string>, Json>>{
             {std::nullopt, "number"}, {std::string("PelloraTestWorld"), "undefined"}}) {
        result.reset();
        view->callAsyncJavaScript("return typeof window.__pageOnly;", Json::object(), world,
                                  [&](ScriptResult r) { result = std::move(r); });
        ASSERT_TRUE(iterateUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->value, expected) << world.value_or("page");
    }
}

TEST_F(WebKitWebViewPortTest, NavigationsReportIdsResponsesAndFailures) {
    server_.route("/page", page(200, "<p>ok</p>", {{"X-Pellora-Client", "1"}}));
    server_.route("/down", page(503, "<p>down</p>", {{"X-Pellora-Recovery", "1"}}));
    auto view = makeView();

    // The request carries a custom header, which load() cannot pass, so the wait is written out
    // here.
    view->loadRequest(URLRequest{server_.url("/page"), 60, {{"X-Pellora-Desktop-Navigation", "1"}}});
    ASSERT_TRUE(iterateUntil([&] { return delegate_->ended(); }));
    // A plain load gives exactly start, commit and finish. The start and finish events must share
    // one non-zero id.
    ASSERT_EQ(delegate_->events.size(), 3u);
    const NavigationId first = delegate_->events[0].id;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(delegate_->events[1].kind, "commit");
    EXPECT_EQ(delegate_->events[2].kind, "finish");
    EXPECT_EQ(delegate_->events[2].id, first);
    // The extra request header reaches the server as sent.
    EXPECT_NE(server_.requestsFor("/page").back().find("X-Pellora-Desktop-Navigation: 1"), std::string::npos);
    EXPECT_EQ(view->url(), server_.url("/page"));
    ASSERT_FALSE(delegate_->actions.empty());
    EXPECT_EQ(delegate_->actions.back().url, server_.url("/page"));
    EXPECT_TRUE(delegate_->actions.back().targetIsMainFrame);

    delegate_->responses.clear();
    // Cancelling on the response turns the load into a provisional failure, after the response has
    // been reported once.
    delegate_->responsePolicy = NavigationResponsePolicy::cancel;
    load(*view, server_.url("/down"));
    ASSERT_EQ(delegate_->responses.size(), 1u);
    const auto& response = delegate_->responses[0];
    EXPECT_TRUE(response.isMainFrame);
    EXPECT_EQ(response.httpStatus, 503);
    // Header lookup ignores case: the server sent "X-Pellora-Recovery".
    EXPECT_EQ(response.header("x-pellora-recovery"), "1");
    EXPECT_EQ(response.mimeType, "text/html");
    // Navigation ids increase from one load to the next.
    EXPECT_GT(delegate_->events[0].id, first);
    ASSERT_EQ(delegate_->events.back().kind, "failProvisional");
    EXPECT_EQ(delegate_->events.back().error->domain, kWebKitErrorDomain);
    EXPECT_EQ(delegate_->events.back().error->code, 102);

    delegate_->responsePolicy = NavigationResponsePolicy::allow;
    std::string refused;
    {
        ScriptedHttpServer closed;
        refused = closed.url("/");
    }
    load(*view, refused);
    ASSERT_EQ(delegate_->events.back().kind, "failProvisional");
    EXPECT_EQ(delegate_->events.back().error->domain, kURLErrorDomain);
    EXPECT_EQ(delegate_->events.back().error->code, -1004);
}

TEST_F(WebKitWebViewPortTest, ALoadWithoutAResponseWithinItsTimeLimitFailsAsTimedOut) {
    server_.route("/silent", ScriptedHttpServer::silence());
    server_.route("/page", page(200, "<p>ok</p>"));
    auto view = makeView();
    // A time limit of 0.5 seconds, against a route that never answers.
    view->loadRequest(URLRequest{server_.url("/silent"), 0.5, {}});
    ASSERT_TRUE(iterateUntil([&] { return delegate_->ended(); }));
    ASSERT_EQ(delegate_->events.back().kind, "failProvisional");
    EXPECT_EQ(delegate_->events.back().error->domain, kURLErrorDomain);
    EXPECT_EQ(delegate_->events.back().error->code, -1001);

    // A page that answers in time keeps its load; the limit does not outlive it.
    delegate_->events.clear();
    view->loadRequest(URLRequest{server_.url("/page"), 0.5, {}});
    ASSERT_TRUE(iterateUntil([&] { return delegate_->ended(); }));
    EXPECT_EQ(delegate_->events.back().kind, "finish");
    // The wait runs 200 ms past the 0.5-second limit, to prove the time limit was dropped when the
    // load finished.
    testing::iterateFor(std::chrono::milliseconds(700));
    EXPECT_EQ(delegate_->events.back().kind, "finish");
}

TEST_F(WebKitWebViewPortTest, ASupersededNavigationNeverReportsUnderTheNewId) {
    ScriptedHttpServer slowServer;
    const auto slowPage = page(200, "<p>slow</p>");
    // The bytes of an immediate answer, sent only after 1.5 seconds, so the fast load starts while
    // this one is still pending. The page is on a second server, so the fast request is served
    // independently.
    slowServer.route("/slow", {{std::chrono::milliseconds(1500), slowPage[0].bytes}});
    server_.route("/fast", page(200, "<p>fast</p>"));
    auto view = makeView();
    view->loadRequest(URLRequest{slowServer.url("/slow"), 60, {}});
    ASSERT_TRUE(iterateUntil([&] { return !delegate_->events.empty(); }));
    const NavigationId slow = delegate_->events[0].id;
    view->loadRequest(URLRequest{server_.url("/fast"), 60, {}});
    // The log is not cleared between the two loads, so the loop below sees the events of both
    // navigations.
    ASSERT_TRUE(iterateUntil([&] { return delegate_->events.back().kind == "finish"; }));
    const NavigationId fast = delegate_->events.back().id;
    EXPECT_NE(fast, slow);
    for (const auto& event : delegate_->events) {
        if (event.kind.starts_with("fail")) {
            // Any failure belongs to the slow load, with code -999. The new id is never used to
            // report the old load's failure.
            EXPECT_EQ(event.id, slow);
            EXPECT_EQ(event.error->code, -999);
        }
    }
    EXPECT_EQ(view->url(), server_.url("/fast"));
}

TEST_F(WebKitWebViewPortTest, AViewSharingAnothersWebProcessStartsNoneAndKeepsItsOwnScriptsAndHandlers) {
    server_.route("/first", page(200, "<p>first</p>"));
    server_.route("/second", page(200, "<p>second</p>"));
    auto first = makeView({{"window.__firstScript = true;", true, std::nullopt}});
    load(*first, server_.url("/first"));
    const auto running = webProcesses();
    ASSERT_FALSE(running.empty());

    // The third field names the view whose web process the new view should share.
    WebViewConfiguration configuration{true, {{"window.webkit.messageHandlers.probe.postMessage("
                                               "typeof window.__firstScript);", true, std::nullopt}}, first};
    auto second = factory_->makeWebView(configuration);
    second->setDelegate(delegate_);
    std::vector<ScriptMessage> messages;
    second->addScriptMessageHandler("probe", std::nullopt, [&](const ScriptMessage& m) { messages.push_back(m); });
    // The view that lends its process may go at once, as a window's splash view does.
    configuration.sharesProcessWith.reset();
    first.reset();
    load(*second, server_.url("/second"));
    ASSERT_TRUE(iterateUntil([&] { return messages.size() == 1; }));
    // "undefined" means the first view's user script never ran in the second view's pages.
    EXPECT_EQ(messages[0].body, Json("undefined"));

    const auto now = webProcesses();
    // Both sets are sorted, so std::includes checks that every process running now was already
    // running before.
    EXPECT_TRUE(std::includes(running.begin(), running.end(), now.begin(), now.end()))
        << "a web process was started for the second view";
}

TEST_F(WebKitWebViewPortTest, AWarmedUpWebProcessServesTheNextViewMadeWithoutARelative) {
    server_.route("/page", page(200, "<p>page</p>"));
    testing::TempDir data;
    // A separate factory with its own data and cache directories, so the shared factory's
    // processes do not affect the comparison.
    WebKitWebViewFactory factory({std::filesystem::path(PELLORA_BUNDLE_DIR) / "Contents/Frameworks/WebExtensions",
                                  data.path() / "data", data.path() / "cache"});
    const auto before = webProcesses();
    // Returns the web processes started since `before` that are still running.
    const auto started = [&] {
        std::set<int> added;
        for (int pid : webProcesses()) {
            if (!before.contains(pid)) added.insert(pid);
        }
        return added;
    };
    factory.warmUp();
    ASSERT_TRUE(iterateUntil([&] { return !started().empty(); })) << "no web process was started ahead";
    const auto warm = started();

    auto view = factory.makeWebView(WebViewConfiguration{true, {}});
    view->setDelegate(delegate_);
    load(*view, server_.url("/page"));
    EXPECT_EQ(delegate_->events.back().kind, "finish");
    // Loading the page started no process beyond the warmed-up one.
    EXPECT_EQ(started(), warm) << "the page did not load in the process started for it";
}

}  // namespace
}  // namespace pellora
