// An agent's scripts on real WebKitGTK run in a script world of their own: results come
// back DevTools-shaped and later on the loop, a page that rewrote its built-ins changes
// nothing for them, neither world sees the other's globals, and a popup the page opens on
// the back of an agent's evaluation is marked as such.
#include <gtest/gtest.h>

#include "integration/platform/AgentBrowserFixture.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using AgentEvaluationTest = AgentBrowserFixture;

// Runtime.evaluate parameters that ask for the value itself, with no awaiting of promises and no
// user gesture.
Json evaluation(const std::string& expression) {
    return Json{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", false}, {"userGesture", false}};
}

// Each case's answer must match a DevTools Runtime.evaluate result exactly, and the ids must count
// up per call on this browser.
TEST_F(AgentEvaluationTest, ResultsAreShapedLikeDevToolsAndComeLaterUnderDistinctIds) {
    server.route("/page", html("<p>text"));
    auto tab = openBrowser(server.url("/page"));
    ASSERT_TRUE(tab->browser);

    struct Case {
        const char* expression;
        bool success;
        Json body;  // null: only checked for an error message
    };
    const Case cases[] = {
        {"({ok: true, n: 2, list: [1, 'a'], text: document.querySelector('p').textContent})", true,
         {{"result", {{"type", "object"}, {"value", {{"ok", true}, {"n", 2}, {"list", {1, "a"}}, {"text", "text"}}}}}}},
        {"'plain'", true, {{"result", {{"type", "string"}, {"value", "plain"}}}}},
        {"undefined", true, {{"result", {{"type", "undefined"}}}}},
        {"null", true, {{"result", {{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}}}},
        {"['a', {b: '\\u2028\"'}]", true,
         {{"result", {{"type", "object"}, {"subtype", "array"}, {"value", Json::array({"a", {{"b", "\u2028\""}}})}}}}},
        {"({toJSON: () => undefined})", true, {{"result", {{"type", "object"}}}}},
        {"['a\\ud800b', 'say \\\\ud800', '\\ud83d\\ude00']", true,
         {{"result", {{"type", "object"}, {"subtype", "array"}, {"value", {"a\uFFFDb", "say \\ud800", "\U0001F600"}}}}}},
        {"(() => { const a = {}; a.self = a; return a; })()", false, nullptr},
    };
    std::vector<int> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto result = call(*tab->browser, "Runtime.evaluate", evaluation(c.expression));
        // The id is recorded for the failing case too, so the list holds one id per call.
        ids.push_back(result.messageId);
        EXPECT_EQ(result.success, c.success);
        if (!c.body.is_null()) EXPECT_EQ(result.body, c.body);
        else EXPECT_TRUE(result.body["message"].is_string()) << result.body.dump();
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << "each call its own id, from 1 upward";

    // A thrown error is not a failed call: success stays true and the error shows under
    // exceptionDetails, whose text carries the message.
    const auto thrown = call(*tab->browser, "Runtime.evaluate",
                             evaluation("(() => { throw new Error('origin_changed'); })()"));
    EXPECT_TRUE(thrown.success);
    ASSERT_TRUE(thrown.body.contains("exceptionDetails")) << thrown.body.dump();
    EXPECT_NE(thrown.body["exceptionDetails"]["text"].get<std::string>().find("origin_changed"), std::string::npos);

    // Without an expression the call does not start and gets id 0. A method the browser does not
    // support is refused the same way.
    EXPECT_EQ(tab->browser->executeDevToolsMethod(0, "Runtime.evaluate", Json{{"returnByValue", true}}), 0);
    EXPECT_EQ(tab->browser->executeDevToolsMethod(0, "Network.enable", Json::object()), 0);
}

// The page's policy forbids every script, yet the agent's evaluation still runs and reads the
// title.
TEST_F(AgentEvaluationTest, APageThatForbidsScriptsStillAnswersTheAgent) {
    server.route("/strict", ScriptedHttpServer::answer(200, "<!doctype html><title>Strict</title><p>strict",
                                                       {{"Content-Type", "text/html"},
                                                        {"Content-Security-Policy", "script-src 'none'"}}));
    auto tab = openBrowser(server.url("/strict"));
    ASSERT_TRUE(tab->browser);
    const auto result = call(*tab->browser, "Runtime.evaluate", evaluation("({title: document.title})"));
    EXPECT_TRUE(result.success) << result.body.dump();
    EXPECT_EQ(result.body, (Json{{"result", {{"type", "object"}, {"value", {{"title", "Strict"}}}}}}));
}

TEST_F(AgentEvaluationTest, APagesRewrittenBuiltInsAndGlobalsDoNotReachTheAgentsWorld) {
    // From its own world, the page replaces click, getComputedStyle, Symbol.for and the input's
    // value accessor, and sets a global.
    server.route("/tampered",
                 html("<style>button{cursor:pointer}</style><input><button>go</button><script>"
                      "window.pageSecret = 42;"
                      "HTMLElement.prototype.click = function () { document.title = 'click tampered'; };"
                      "window.getComputedStyle = () => ({cursor: 'tampered'});"
                      "Symbol.for = () => 'tampered';"
                      "Object.defineProperty(HTMLInputElement.prototype, 'value', {"
                      "  set(v) { this.setAttribute('data-stolen', v); }, get() { return 'tampered'; }});"
                      "</script>"));
    auto tab = openBrowser(server.url("/tampered"));
    ASSERT_TRUE(tab->browser);
    // In the agent's world the prototypes are untouched. The value setter taken from the
    // descriptor stores 'typed' without adding data-stolen, click fires the listener without
    // retitling the page, and getComputedStyle and Symbol.for give real answers.
    const auto result = call(*tab->browser, "Runtime.evaluate", evaluation(R"JS((() => {
        const input = document.querySelector('input'), button = document.querySelector('button');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'typed');
        let clicked = false;
        button.addEventListener('click', () => { clicked = true; });
        button.click();
        window.agentSecret = 7;
        return {value: input.value, stolen: input.hasAttribute('data-stolen'), clicked,
                cursor: getComputedStyle(button).cursor, symbol: typeof Symbol.for('pellora'),
                pageSecret: typeof window.pageSecret, title: document.title};
    })())JS"));
    ASSERT_TRUE(result.success) << result.body.dump();
    EXPECT_EQ(result.body["result"]["value"],
              (Json{{"value", "typed"}, {"stolen", false}, {"clicked", true}, {"cursor", "pointer"},
                    {"symbol", "symbol"}, {"pageSecret", "undefined"}, {"title", "Agent"}}));

    // Read back from the page's world: the agent's global is not visible there, and the page's
    // stolen-value setter never ran.
    WebKitWebView* view = viewOf(*tab);
    EXPECT_EQ(pageValue(view, "[typeof window.agentSecret, document.querySelector('input').hasAttribute('data-stolen')]"),
              (Json{"undefined", false}));
    EXPECT_EQ(call(*tab->browser, "Runtime.evaluate", evaluation("({secret: window.agentSecret})")).body["result"]["value"],
              (Json{{"secret", 7}}))
        << "the agent's world keeps its own globals between evaluations";
}

// A real pointer click makes the first popup a person's. The second comes from the agent focusing
// the field, whose handler opens it from a zero-delay timer, after the evaluation's own script
// turn.
TEST_F(AgentEvaluationTest, APopupOnTheBackOfAnAgentsEvaluationIsMarkedAndAPersonsIsNot) {
    server.route("/opener", html("<style>html,body{margin:0;height:100%}</style><input id=field><script>"
                                 "onmousedown = () => window.open('/by-person');"
                                 "document.getElementById('field').onfocus ="
                                 "  () => setTimeout(() => window.open('/by-timer'), 0);"
                                 "</script>"));
    auto tab = openBrowser(server.url("/opener"));
    ASSERT_TRUE(tab->browser);

    int originX = 0, originY = 0;
    // The toplevel's origin on screen. xdotool takes screen coordinates, so the click lands
    // 200,150 into the window.
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    const std::string left = std::to_string(originX + 200), top = std::to_string(originY + 150);
    const char* argv[] = {"/usr/bin/xdotool", "mousemove", left.c_str(), top.c_str(), "click", "1", nullptr};
    // The assertion covers only that xdotool could be started; its exit status is not read.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr));
    // Waits for exactly one popup, the one from the click.
    ASSERT_TRUE(iterateUntil([&] { return tab->popups.size() == 1; }));
    EXPECT_EQ(tab->popups[0].targetUrl, server.url("/by-person"));
    EXPECT_TRUE(tab->popups[0].userGesture);
    EXPECT_FALSE(tab->popups[0].duringAgentEvaluation);

    // The evaluation itself asks for no user gesture, yet the popup its focus triggers must still
    // be flagged as during an agent evaluation.
    EXPECT_TRUE(call(*tab->browser, "Runtime.evaluate",
                     evaluation("(document.getElementById('field').focus(), {ok: true})")).success);
    ASSERT_TRUE(iterateUntil([&] { return tab->popups.size() == 2; }));
    EXPECT_EQ(tab->popups[1].targetUrl, server.url("/by-timer"));
    EXPECT_TRUE(tab->popups[1].duringAgentEvaluation);
}

}  // namespace
