// The agent's scripts: values spliced in as exact string literals whatever they hold, and
// the act script run in a bare JavaScriptCore context over a stand-in page, to show how it
// resolves refs and answers.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "base/Json.h"
#include "browser/AgentScripts.h"

using namespace pellora;

namespace {

// Every literal parses back as JSON to the exact input and contains no angle bracket, NUL, raw
// line or paragraph separator, CR or LF. A spliced value therefore cannot close a script element
// or end the script's line or string.
TEST(AgentScriptsTest, ValuesBecomeExactLiteralsThatEndNothing) {
    const std::string values[] = {
        "",
        "plain",
        "say \"hi\" and 'bye' \\ / `tick` ${x}",
        "</script><script>alert(1)</script><!--",
        "line\u2028separator\u2029paragraph",
        std::string("nul\0inside", 10),
        "\r\n\t\x01\x1f\x7f",
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "__VALUE__ __REF__",
    };
    for (const auto& value : values) {
        const std::string literal = AgentScripts::literal(value);
        EXPECT_EQ(Json::parse(literal).get<std::string>(), value) << literal;
        for (const std::string& forbidden : {std::string("<"), std::string(">"), std::string(1, '\0'),
                                            std::string("\xE2\x80\xA8"), std::string("\xE2\x80\xA9"),
                                            std::string("\n"), std::string("\r")})
            EXPECT_EQ(literal.find(forbidden), std::string::npos) << literal;
    }
    // Bytes that are not UTF-8 become U+FFFD rather than failing.
    EXPECT_EQ(Json::parse(AgentScripts::literal("a\xFF")).get<std::string>(), "a\xEF\xBF\xBD");
}

TEST(AgentScriptsTest, PlaceholdersAreFilledOnceAndNumbersKeepTheirPrecision) {
    // Arguments are placed as origin, ref, command and value. The value's own placeholder-like
    // text stays literal, showing that each placeholder is filled once.
    const std::string act = AgentScripts::act("N_1", "fill", "https://example.com", "__REF__ \"__ORIGIN__\"");
    EXPECT_NE(act.find(R"(("https://example.com", "N_1", "fill", "__REF__ \"__ORIGIN__\""))"), std::string::npos)
        << act;
    EXPECT_EQ(act.find("__COMMAND__"), std::string::npos);

    const std::string click = AgentScripts::clickPoint("https://example.com", 0.1, 1);
    // 0.1 is written with 17 significant digits so the script sees the same double; 1 is written
    // without a fraction.
    EXPECT_NE(click.find("innerWidth * 0.10000000000000001"), std::string::npos) << click;
    EXPECT_NE(click.find("innerHeight * 1)"), std::string::npos) << click;
}

// A page of a few elements, enough for the act script: inputs with the value setter on
// their class's prototype, attributes, events and clicks recorded.
constexpr const char* kStandInPage = R"JS(
var location = { origin: 'https://example.com', href: 'https://example.com/form' };
class Event { constructor(type, init) { this.type = type; this.bubbles = !!(init && init.bubbles); } }
class Element {
  constructor(tag) { this.tagName = tag.toUpperCase(); this.attributes = {}; this.isConnected = true; this.events = []; this.clicks = 0; this.disabled = false; }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  setAttribute(name, value) { this.attributes[name] = String(value); }
  removeAttribute(name) { delete this.attributes[name]; }
  matches(selector) { return selector === ':disabled' && this.disabled; }
  scrollIntoView() {}
  focus() { document.activeElement = this; }
  dispatchEvent(event) { this.events.push(event.type + (event.bubbles ? '+' : '')); return true; }
  click() { this.clicks++; }
}
class HTMLElement extends Element {}
class HTMLInputElement extends HTMLElement {
  constructor(type) { super('input'); this.type = type; this.stored = ''; this.readOnly = false; }
  get value() { return this.stored; }
  set value(text) { this.stored = String(text); }
}
class HTMLTextAreaElement extends HTMLElement {}
class HTMLSelectElement extends HTMLElement {}
class HTMLOptGroupElement extends HTMLElement {}
var document = { scrollingElement: null, activeElement: null };
function getComputedStyle() { return { overflowX: 'visible', overflowY: 'visible' }; }
var field = new HTMLInputElement('text');
var password = new HTMLInputElement('password');
var decoy = new HTMLInputElement('text');
function observed(ref, element) {
  element.setAttribute('data-pellora-agent-ref', ref);
  globalThis.__pelloraAgentRefs = globalThis.__pelloraAgentRefs || new Map();
  globalThis.__pelloraAgentRefs.set(ref, element);
}
observed('N_0', field);
observed('N_1', password);
)JS";

class AgentActScriptTest : public ::testing::Test {
protected:
    AgentActScriptTest() { evaluate(kStandInPage); }
    ~AgentActScriptTest() override { g_object_unref(context); }

    // The JSON of what `source` evaluates to, or "throws: message".
    std::string evaluate(const std::string& source) {
        // The explicit size means the whole source is evaluated without relying on a terminator.
        JSCValue* value = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
        std::string out;
        // Exceptions are checked first and cleared so the next evaluate in the same context starts
        // clean.
        if (JSCException* exception = jsc_context_get_exception(context)) {
            out = std::string("throws: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context);
        } else {
            // Indent 0 gives compact JSON, which lets tests compare strings such as
            // ["input+","change+"] directly.
            char* json = jsc_value_to_json(value, 0);
            out = json ? json : "undefined";
            g_free(json);
        }
        g_clear_object(&value);
        return out;
    }
    Json act(const std::string& ref, const std::string& command, const std::string& value = "") {
        const std::string result = evaluate(AgentScripts::act(ref, command, "https://example.com", value));
        // Non-JSON text, such as "throws: origin_changed", is wrapped as a JSON string so it can
        // still be compared.
        return Json::parse(result, nullptr, false).is_discarded() ? Json(result) : Json::parse(result);
    }

    // One virtual machine for the process: destroying one runs code sanitizers cannot follow.
    static JSCVirtualMachine* machine() {
        static JSCVirtualMachine* shared = jsc_virtual_machine_new();
        return shared;
    }
    // Released in the destructor; the machine itself is never released.
    JSCContext* context = jsc_context_new_with_virtual_machine(machine());
};

TEST_F(AgentActScriptTest, OtherScriptsAreValidScript) {
    for (const std::string& script : {AgentScripts::observe("N", "https://example.com"),
                                      AgentScripts::clickPoint("https://example.com", 0.5, 0.5)}) {
        JSCException* exception = nullptr;
        const JSCCheckSyntaxResult result = jsc_context_check_syntax(
            context, script.c_str(), static_cast<gssize>(script.size()), JSC_CHECK_SYNTAX_MODE_SCRIPT, nullptr, 1,
            &exception);
        EXPECT_EQ(result, JSC_CHECK_SYNTAX_RESULT_SUCCESS) << (exception ? jsc_exception_get_message(exception) : "");
        g_clear_object(&exception);
    }
}

TEST_F(AgentActScriptTest, FillKeepsEveryCharacterOfTheValue) {
    // The text holds quotes, a closing script tag, U+2028, a backslash and a NUL, all of which
    // must reach the field unchanged.
    const std::string text = std::string("say \"hi\" </script> \xE2\x80\xA8 \\ ") + std::string(1, '\0') + "end";
    EXPECT_EQ(act("N_0", "fill", text), (Json{{"ok", true}, {"text", text}}));
    EXPECT_EQ(Json::parse(evaluate("field.stored")).get<std::string>(), text);
    // Fill fires input and then change on the field, and both bubble ("+").
    EXPECT_EQ(evaluate("field.events"), R"(["input+","change+"])");
    // Line ends are a person's: CR LF and CR become LF.
    EXPECT_EQ(act("N_0", "fill", "a\r\nb\rc"), (Json{{"ok", true}, {"text", "a\nb\nc"}}));
    // N_1 is the password input, which the act script refuses to fill.
    EXPECT_EQ(act("N_1", "fill", "secret"), (Json{{"ok", false}, {"error", "user_input_required"}}));
    evaluate("field.readOnly = true");
    EXPECT_EQ(act("N_0", "fill", "x"), (Json{{"ok", false}, {"error", "not_editable"}}));
}

TEST_F(AgentActScriptTest, RefsResolveOnlyThroughTheAgentsOwnMap) {
    // The page copies the ref onto a decoy (and even moves it there): the agent's click
    // still reaches the element it observed, or nothing.
    evaluate("decoy.setAttribute('data-pellora-agent-ref', 'N_0')");
    EXPECT_EQ(act("N_0", "click"), (Json{{"ok", true}}));
    EXPECT_EQ(evaluate("[field.clicks, decoy.clicks]"), "[1,0]");
    evaluate("field.removeAttribute('data-pellora-agent-ref')");
    // The map entry alone isn't enough: the observed element must still carry its own ref
    // attribute.
    EXPECT_EQ(act("N_0", "click"), (Json{{"ok", false}, {"error", "stale_element"}}));
    EXPECT_EQ(evaluate("decoy.clicks"), "0");

    struct Row {
        const char* what;
        const char* change;
        const char* expected;
    } rows[] = {
        {"attribute changed", "field.setAttribute('data-pellora-agent-ref', 'N_7')", "stale_element"},
        {"removed from the page", "field.isConnected = false", "stale_element"},
        {"never observed", "globalThis.__pelloraAgentRefs.delete('N_0')", "stale_element"},
        {"disabled", "field.disabled = true", "disabled_element"},
    };
    for (const auto& row : rows) {
        // Resets the field and re-registers N_0 so each row breaks exactly one thing.
        evaluate("field.isConnected = true; field.disabled = false; observed('N_0', field)");
        evaluate(row.change);
        EXPECT_EQ(act("N_0", "click"), (Json{{"ok", false}, {"error", row.expected}})) << row.what;
    }
}

TEST_F(AgentActScriptTest, CommandsRefuseWhatTheyCannotDo) {
    struct Row {
        const char* ref;
        const char* command;
        const char* value;
        Json expected;
    } rows[] = {
        {"N_0", "scroll", R"({"x":0,"y":0})", Json{{"ok", false}, {"error", "invalid_scroll"}}},
        {"N_0", "scroll", R"({"x":2001,"y":1})", Json{{"ok", false}, {"error", "invalid_scroll"}}},
        {"N_0", "scroll", "not json", Json{{"ok", false}, {"error", "invalid_scroll"}}},
        {"N_0", "scroll", R"({"x":0,"y":20})", Json{{"ok", false}, {"error", "not_scrollable"}}},
        {"N_0", "upload_prepare", "", Json{{"ok", false}, {"error", "not_file_input"}}},
        {"N_0", "upload", "[]", Json{{"ok", false}, {"error", "not_file_input"}}},
        {"N_1", "press_key", "", Json{{"ok", false}, {"error", "user_input_required"}}},
        {"N_0", "press_key", "", Json{{"ok", true}}},
        {"N_0", "select", R"(["a"])", Json{{"ok", false}, {"error", "invalid_selection"}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(act(row.ref, row.command, row.value), row.expected) << row.command << " " << row.value;

    // A changed origin makes the act script throw instead of returning an error, and the click
    // never happens.
    evaluate("location.origin = 'https://example.org'");
    EXPECT_EQ(act("N_0", "click"), Json("throws: origin_changed"));
    EXPECT_EQ(evaluate("field.clicks"), "0");
}

}  // namespace
