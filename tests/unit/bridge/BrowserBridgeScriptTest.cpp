// The page end of the browser bridge, run in a bare JavaScriptCore context with a stand-in
// window: a message handler that records what it is posted, a crypto source and timers the
// test fires itself.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "bridge/BrowserBridgeScript.h"

using namespace pellora;

namespace {

// setTimeout records each timer and returns its index plus one, which clearTimeout uses to mark
// timers[id - 1]. getRandomValues fills byte i with (i * 37 + 5) & 255, so the documentId is
// predictable. postMessage records each message it is given, and ask stores each settled response
// under its requestId.
constexpr const char* kStandIn = R"JS(
var window = globalThis;
var timers = [];
function setTimeout(fn, ms) { timers.push({ fn: fn, ms: ms, cleared: false }); return timers.length; }
function clearTimeout(id) { if (timers[id - 1]) timers[id - 1].cleared = true; }
var crypto = { getRandomValues: function (bytes) { for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 37 + 5) & 255; return bytes; } };
var posted = [];
var settled = {};
window.webkit = { messageHandlers: { pelloraBrowser: { postMessage: function (m) { posted.push(m); return Promise.resolve(null); } } } };
function ask(request) { window.__PELLORA_BROWSER__.request(request).then(function (r) { settled[request.requestId] = r; }); }
)JS";

class BrowserBridgeScriptTest : public ::testing::Test {
protected:
    BrowserBridgeScriptTest() { run(kStandIn); }
    ~BrowserBridgeScriptTest() override { g_object_unref(context); }

    // Any exception left by the evaluation fails the test and is cleared, so the next evaluation
    // starts clean.
    void run(const std::string& source) {
        JSCValue* value = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
        g_clear_object(&value);
        if (JSCException* exception = jsc_context_get_exception(context)) {
            ADD_FAILURE() << jsc_exception_get_message(exception) << " in: " << source;
            jsc_context_clear_exception(context);
        }
    }
    // Returns the expression's value serialized by jsc_value_to_json. A null result, such as for
    // undefined, becomes the text "undefined".
    std::string text(const std::string& expression) {
        JSCValue* value = jsc_context_evaluate(context, expression.c_str(), static_cast<gssize>(expression.size()));
        char* json = jsc_value_to_json(value, 0);
        std::string out = json ? json : "undefined";
        g_free(json);
        g_object_unref(value);
        return out;
    }
    void install(const std::string& windowID = "linux_1") { run(BrowserBridgeScript::make(windowID).source); }

    // Every test gets a fresh global object in one virtual machine that lives as long as the
    // process: destroying a machine runs library code that sanitizers cannot follow.
    static JSCVirtualMachine* machine() {
        static JSCVirtualMachine* shared = jsc_virtual_machine_new();
        return shared;
    }
    // Each fixture gets its own context, which the destructor releases.
    JSCContext* context = jsc_context_new_with_virtual_machine(machine());
};

TEST_F(BrowserBridgeScriptTest, DefinesAFrozenBridgeWithARandomDocumentId) {
    // The window id contains a quote and a backslash. The windowId check shows it comes back as
    // the same string, with escaping only from the JSON output.
    install("linux_a\"b\\c");
    EXPECT_EQ(text("Object.isFrozen(window.__PELLORA_BROWSER__)"), "true");
    EXPECT_EQ(text("window.__PELLORA_BROWSER__.windowId"), "\"linux_a\\\"b\\\\c\"");
    EXPECT_EQ(text("[__PELLORA_BROWSER__.protocolVersion, __PELLORA_BROWSER__.platform, __PELLORA_BROWSER__.kind]"),
              "[1,\"linux\",\"native\"]");
    EXPECT_EQ(text("/^[0-9a-f]{32}$/.test(__PELLORA_BROWSER__.documentId)"), "true");
    // Bytes 0 to 2 are 5, 42 and 79, which are 05, 2a and 4f in hex.
    EXPECT_EQ(text("__PELLORA_BROWSER__.documentId.slice(0, 6)"), "\"052a4f\"");  // 5, 42, 79 from the stand-in
    // Neither global can be replaced or removed by the page.
    run("window.__PELLORA_BROWSER__ = 1; try { delete window.__pelloraBrowserNativeResolve; } catch (e) {}");
    EXPECT_EQ(text("typeof window.__PELLORA_BROWSER__.request"), "\"function\"");
    EXPECT_EQ(text("typeof window.__pelloraBrowserNativeResolve"), "\"function\"");
}

TEST_F(BrowserBridgeScriptTest, TimeoutsAreClamped) {
    install();
    const struct {
        const char* value;
        const char* ms;
    } cases[] = {{"10", "1000"},         {"120000", "60000"}, {"'abc'", "5000"}, {"undefined", "5000"},
                 {"2500", "2500"},       {"'3000'", "3000"},  {"Infinity", "5000"}, {"NaN", "5000"}};
    int index = 0;
    for (const auto& c : cases) {
        run(std::string("ask({ requestId: 't") + std::to_string(index) + "', timeoutMs: " + c.value + " });");
        // Each ask schedules one timer, so the index-th request's timer is timers[index].
        EXPECT_EQ(text("timers[" + std::to_string(index) + "].ms"), c.ms) << c.value;
        ++index;
    }
}

TEST_F(BrowserBridgeScriptTest, PostsACopyWithTheDocumentIdAndSettlesOnce) {
    install();
    run("var original = { requestId: 'r1', command: 'browser.listTabs', protocolVersion: 1 }; ask(original);");
    EXPECT_EQ(text("posted[0].documentId === __PELLORA_BROWSER__.documentId"), "true");
    EXPECT_EQ(text("posted[0].command"), "\"browser.listTabs\"");
    // The page's own object is unchanged; the posted message is a copy with the documentId added.
    EXPECT_EQ(text("'documentId' in original"), "false");

    run("__pelloraBrowserNativeResolve('r1', { ok: true, data: { tabs: [] } });");
    EXPECT_EQ(text("settled.r1"), "{\"ok\":true,\"data\":{\"tabs\":[]}}");
    // Settling the request clears its timeout timer.
    EXPECT_EQ(text("timers[0].cleared"), "true");
    // A late or repeated answer finds nothing pending.
    run("__pelloraBrowserNativeResolve('r1', { ok: false, error: 'late' }); __pelloraBrowserNativeResolve('zz', {});");
    EXPECT_EQ(text("settled.r1.ok"), "true");
}

TEST_F(BrowserBridgeScriptTest, AnUnansweredRequestTimesOut) {
    install();
    // Firing the only timer settles the request with bridge_timeout. The native answer that
    // follows finds nothing pending.
    run("ask({ requestId: 'slow' }); timers[0].fn();");
    EXPECT_EQ(text("settled.slow"), "{\"ok\":false,\"error\":\"bridge_timeout\"}");
    run("__pelloraBrowserNativeResolve('slow', { ok: true });");
    EXPECT_EQ(text("settled.slow.error"), "\"bridge_timeout\"");
}

TEST_F(BrowserBridgeScriptTest, AReusedRequestIdKeepsItsOwnTimer) {
    install();
    // Two requests share one id. Firing timer 0 settles the first, while the second stays pending
    // until the resolve below.
    run("ask({ requestId: 'same' }); ask({ requestId: 'same' }); timers[0].fn();");
    // The first request times out without taking the second one's pending entry with it.
    EXPECT_EQ(text("settled.same.error"), "\"bridge_timeout\"");
    run("__pelloraBrowserNativeResolve('same', { ok: true });");
    EXPECT_EQ(text("settled.same"), "{\"ok\":true}");
}

TEST_F(BrowserBridgeScriptTest, WithoutTheHandlerNothingIsDefined) {
    // With the message handler removed before install, the script defines neither global.
    run("window.webkit = undefined;");
    install();
    EXPECT_EQ(text("typeof window.__PELLORA_BROWSER__"), "\"undefined\"");
    EXPECT_EQ(text("typeof window.__pelloraBrowserNativeResolve"), "\"undefined\"");
}

}  // namespace
