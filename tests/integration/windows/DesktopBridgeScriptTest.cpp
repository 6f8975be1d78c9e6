// The desktop bridge script in a real web view: which frames and origins get the bridge,
// how the page's language reaches the handler, and which service worker it removes.
#include "windows/DesktopBridgeScript.h"

#include <gtest/gtest.h>

#include "fakes/FakeBundleInfo.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/SharedWebViewFactory.h"
#include "windows/BridgeHandler.h"

namespace pellora {
namespace {

using testing::iterateUntil;
using testing::ScriptedHttpServer;

// A 200 response with the given body and Content-Type.
ScriptedHttpServer::Script served(const std::string& body, const std::string& type = "text/html") {
    return ScriptedHttpServer::answer(200, body, {{"Content-Type", type}});
}

class DesktopBridgeScriptInPageTest : public ::testing::Test {
protected:
    // The factory is shared between tests. The product version set here is what the page later
    // reads as "2.1.0".
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        factory_ = &testing::sharedWebViewFactory();
        bundle_.info["PelloraProductVersion"] = "2.1.0";
    }

    // A web view with the bridge script for `engineURL` and a handler that records every
    // message and answers {"ok": true}.
    void makeView(const std::string& engineURL, bool local = true) {
        // `local` set to false gives the page connectionMode "remote" and fewer capabilities, as
        // the remote test checks.
        const UserScript script = DesktopBridgeScript::make(bundle_, PageBridgeRequest{{}, engineURL, local, false});
        view_ = factory_->makeWebView(WebViewConfiguration{true, {script}});
        // Registered after the view is made, under BridgeHandler::kMessageName. Every message is
        // kept in messages_ and answered with {"ok": true}.
        view_->addScriptMessageHandlerWithReply(BridgeHandler::kMessageName, std::nullopt,
                                                [this](const ScriptMessage& message, ScriptReply reply) {
                                                    messages_.push_back(message);
                                                    reply(Json{{"ok", true}}, std::nullopt);
                                                });
    }

    // Loads `url` and waits until its document (not the one before) is complete.
    void load(const std::string& url) {
        // Marks the current document. A new document lacks the mark, so the wait cannot be met by
        // the old page, even when the same URL is loaded again.
        evaluate("window.__replaced = true; 0");
        view_->loadRequest(URLRequest{url, 60, {}});
        ASSERT_TRUE(iterateUntil([&] {
            auto ready = evaluate("!window.__replaced && location.href === " + Json(url).dump() +
                                  " && document.readyState === 'complete'");
            return ready.is_boolean() && ready.get<bool>();
        }));
    }

    // Runs the script asynchronously and iterates the main loop until its callback runs. A missing
    // result or a missing value both come back as null.
    Json evaluate(const std::string& script) {
        std::optional<ScriptResult> result;
        view_->evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(iterateUntil([&] { return result.has_value(); })) << script;
        return result && result->value ? *result->value : Json(nullptr);
    }

    // Evaluates until the page produced a non-null value for `expression`.
    Json awaitValue(const std::string& expression) {
        Json value;
        // The result of iterateUntil is ignored: if the page never produces a value, the last null
        // is returned and the caller's check fails.
        iterateUntil([&] {
            value = evaluate(expression);
            return !value.is_null();
        });
        return value;
    }

    // The locales the page reported so far, after a marker message proved that every
    // earlier message has arrived.
    std::vector<std::string> reportedLocales() {
        // Only messages after `before` are searched, so a marker from an earlier call cannot end
        // the wait. The locales are then collected from every message this view has recorded.
        const std::size_t before = messages_.size();
        evaluate("window.webkit.messageHandlers.pelloraShell.postMessage({method: 'marker'}); 0");
        EXPECT_TRUE(iterateUntil([&] {
            for (std::size_t i = before; i < messages_.size(); ++i)
                if (messages_[i].body.value("method", "") == "marker") return true;
            return false;
        }));
        std::vector<std::string> locales;
        for (const auto& message : messages_) {
            // Only setLocale messages count; markers and other methods are skipped.
            if (message.body.value("method", "") == "setLocale")
                locales.push_back(message.body.at("args").at("locale").get<std::string>());
        }
        return locales;
    }

    WebKitWebViewFactory* factory_ = nullptr;
    FakeBundleInfo bundle_;
    ScriptedHttpServer server_;
    std::shared_ptr<WebView> view_;
    std::vector<ScriptMessage> messages_;
};

TEST_F(DesktopBridgeScriptInPageTest, TheEnginePagesTopFrameGetsTheBridgeAndReportsEachNewLanguageOnce) {
    // The top frame says "en" and the iframe says "ja". Only "en" is expected, so the iframe must
    // not report its language.
    server_.route("/", served("<html lang='en'><body><iframe src='/frame'></iframe></body></html>"));
    server_.route("/frame", served("<html lang='ja'><body>frame</body></html>"));
    makeView(server_.url("/"));
    load(server_.url("/"));

    // Returns null until the iframe has finished loading, so awaitValue keeps polling and the
    // typeof check on frames[0] is meaningful.
    const Json facts = awaitValue(R"(frames[0] && frames[0].document.readyState === 'complete' ? (function () {
        var s = window.__PELLORA_SHELL__, d = Object.getOwnPropertyDescriptor(window, '__PELLORA_SHELL__');
        return [s.platform, s.version, s.connectionMode, s.windowMode, s.capabilities.join(),
                Object.isFrozen(s) && Object.isFrozen(s.capabilities), d.writable, d.configurable,
                typeof frames[0].__PELLORA_SHELL__];
    })() : null)");
    // The expected value is a frozen object held in a property that is neither writable nor
    // configurable, and the iframe has no such property.
    EXPECT_EQ(facts, Json::parse(R"(["linux", "2.1.0", "local", "standard",
        "version,localDesktopGrant,authorizeLocalFolders,requestResetToken,openExternal",
        true, false, false, "undefined"])"));

    EXPECT_EQ(reportedLocales(), std::vector<std::string>{"en"});
    // Each change is its own mutation; repeating a language, or clearing it, posts nothing.
    const std::pair<const char*, std::vector<std::string>> changes[] = {
        {"de", {"en", "de"}},
        {"de", {"en", "de"}},
        {"", {"en", "de"}},
        {"fr", {"en", "de", "fr"}},
    };
    // Setting "de" a second time and clearing the language add nothing; "fr" then adds a third
    // locale.
    for (const auto& [lang, expected] : changes) {
        evaluate(std::string("document.documentElement.lang = '") + lang + "'; 0");
        EXPECT_EQ(reportedLocales(), expected) << "after lang '" << lang << "'";
    }
    // Every recorded message, markers included, must come from the main frame.
    for (const auto& message : messages_) EXPECT_TRUE(message.isMainFrame) << message.body.dump();
}

TEST_F(DesktopBridgeScriptInPageTest, ARemoteEnginesPageGetsOnlyVersionAndOpenExternal) {
    server_.route("/", served("<html lang='ko'><body>remote</body></html>"));
    makeView(server_.url("/"), false);
    load(server_.url("/"));
    // A remote engine's page has only version and openExternal; localDesktopGrant is absent
    // altogether.
    EXPECT_EQ(evaluate("[__PELLORA_SHELL__.connectionMode, __PELLORA_SHELL__.capabilities.join(),"
                       " typeof __PELLORA_SHELL__.localDesktopGrant, typeof __PELLORA_SHELL__.openExternal]"),
              Json::parse(R"(["remote", "version,openExternal", "undefined", "function"])"));
    EXPECT_EQ(reportedLocales(), std::vector<std::string>{"ko"});
}

// Who sent a message is read from the frame itself, not from its URL or the page's globals.
TEST_F(DesktopBridgeScriptInPageTest, SendersCarryTheFramesRealOriginAndNoGestureThePageMadeUp) {
    // Page script that redefines navigator.userActivation and window.origin. The assertions below
    // show that the message's origin and activation do not come from these.
    const std::string forgery =
        "<script>Object.defineProperty(Navigator.prototype, 'userActivation',"
        " {get: function () { return {isActive: true, hasBeenActive: true}; }});"
        "Object.defineProperty(window, 'origin', {get: function () { return 'http://127.0.0.1'; }});</script>";
    server_.route("/", served("<html lang='de'><body>plain" + forgery + "</body></html>"));
    server_.route("/sandboxed", ScriptedHttpServer::answer(200, "<html lang='fr'><body>sandboxed" + forgery + "</body></html>",
                                                           {{"Content-Type", "text/html"},
                                                            {"Content-Security-Policy", "sandbox allow-scripts"}}));
    // The engine is the server's root URL; isTrustedSender judges each sender against it.
    const std::string engine = server_.url("");
    makeView(engine);

    load(server_.url("/"));
    ASSERT_EQ(reportedLocales(), std::vector<std::string>{"de"});
    // The first message is the setLocale sent when the page loaded.
    const ScriptMessage plain = messages_.front();
    EXPECT_EQ(plain.securityOrigin.protocol, "http");
    EXPECT_EQ(plain.securityOrigin.host, "127.0.0.1");
    EXPECT_EQ(plain.securityOrigin.port, server_.port());
    EXPECT_FALSE(plain.userActivation) << "the page's own navigator.userActivation is not asked";
    EXPECT_TRUE(BridgeHandler::isTrustedSender(plain, engine));

    // A document served on the Engine's address with a sandbox policy has an opaque origin:
    // its URL says Engine, the frame does not, and it is not trusted.
    messages_.clear();
    load(server_.url("/sandboxed"));
    ASSERT_EQ(reportedLocales(), std::vector<std::string>{"fr"});
    const ScriptMessage sandboxed = messages_.front();
    EXPECT_EQ(sandboxed.requestURL, server_.url("/sandboxed"));
    // An opaque origin reports an empty protocol and host, even though requestURL is on the
    // engine's address.
    EXPECT_EQ(sandboxed.securityOrigin.protocol, "");
    EXPECT_EQ(sandboxed.securityOrigin.host, "");
    EXPECT_FALSE(sandboxed.userActivation);
    EXPECT_FALSE(BridgeHandler::isTrustedSender(sandboxed, engine));
}

TEST_F(DesktopBridgeScriptInPageTest, APageOffTheEngineOriginGetsNothing) {
    server_.route("/", served("<html lang='de'><body>elsewhere</body></html>"));
    makeView(server_.url("/", "http", "localhost"));  // same port, another host
    load(server_.url("/"));
    EXPECT_EQ(evaluate("typeof window.__PELLORA_SHELL__"), "undefined");
    // Without the bridge, no setLocale is sent; the marker still arrives through the handler.
    EXPECT_TRUE(reportedLocales().empty());
}

TEST_F(DesktopBridgeScriptInPageTest, OnlyTheEnginesOwnServiceWorkerIsRemoved) {
    server_.route("/", served("<html lang='en'><body>workers</body></html>"));
    server_.route("/sw.js", served("self.addEventListener('fetch', function () {});", "text/javascript"));
    server_.route("/keep.js", served("self.addEventListener('fetch', function () {});", "text/javascript"));
    makeView(server_.url("/"));
    load(server_.url("/"));
    // Skipped when this WebKit does not expose navigator.serviceWorker.
    if (evaluate("typeof navigator.serviceWorker") != "object") GTEST_SKIP() << "no service workers in this WebKit";

    // The first evaluation starts both registrations and returns null. Later evaluations return
    // the stored outcome: true, or the error as text.
    const Json registered = awaitValue(R"(window.__registered !== undefined ? window.__registered : (function () {
        Promise.all([navigator.serviceWorker.register('/sw.js', {scope: '/a/'}),
                     navigator.serviceWorker.register('/keep.js', {scope: '/b/'})])
            .then(function () { window.__registered = true; }, function (e) { window.__registered = String(e); });
        window.__registered = null;
        return null;
    })())");
    ASSERT_EQ(registered, true);

    load(server_.url("/"));  // the script runs again and removes the stale worker
    // Polls the registrations every 20 ms until exactly one is left, then stores the path of its
    // script.
    const Json remaining = awaitValue(R"(window.__workers !== undefined ? window.__workers : (function () {
        window.__workers = null;
        (function poll() {
            navigator.serviceWorker.getRegistrations().then(function (list) {
                var urls = list.map(function (r) {
                    var w = r.active || r.waiting || r.installing;
                    return w ? new URL(w.scriptURL).pathname : '';
                }).sort();
                if (urls.length === 1) window.__workers = urls; else setTimeout(poll, 20);
            });
        })();
        return null;
    })())");
    // The /sw.js registration under /a/ is gone, and /keep.js under /b/ remains.
    EXPECT_EQ(remaining, Json::parse(R"(["/keep.js"])"));
}

}  // namespace
}  // namespace pellora
