#include "platform/linux/webkit/AgentScriptEvaluation.h"

#include <memory>

#include "base/Json.h"
#include "platform/linux/webkit/AgentScriptWorld.h"
#include "platform/linux/webkit/DevToolsResultDispatcher.h"

namespace pellora {

namespace {

// Runs the expression in the agent's world and describes its value as JSON text made there,
// so an object's keys keep their order (WebKit hands objects across processes as maps).
// The value's JSON goes into the description as it is, not as a string inside it: an
// observation's tens of kilobytes are then written, and read here, once.
// Everything it uses is the agent world's own, out of the page's reach.
constexpr char kEvaluateBody[] = R"JS(
let value;
try {
    value = (0, eval)(expression);
} catch (error) {
    let text = 'Uncaught';
    try { text = String(error); } catch {}
    return JSON.stringify({thrown: text});
}
const type = value === null ? 'object' : typeof value;
if (type === 'undefined' || type === 'function' || type === 'symbol' || type === 'bigint')
    return JSON.stringify({type});
const subtype = value === null ? 'null' : Array.isArray(value) ? 'array' : undefined;
let json;
try {
    json = JSON.stringify(value);
} catch (error) {
    return JSON.stringify({unserializable: String(error)});
}
const head = JSON.stringify({type, subtype});
return json === undefined ? head : head.slice(0, -1) + ',"value":' + json + '}';
)JS";

// Page text need not be valid UTF-8; a replacement character stands in.
std::string textOf(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string stringOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The DevTools result for the description the body made.
void answer(Json described, const AgentScriptEvaluation::Completion& completion) {
    if (described.contains("thrown")) {
        const std::string message = stringOf(described, "thrown");
        const Json thrown{{"result", {{"type", "object"}, {"subtype", "error"}, {"description", message}}},
                          {"exceptionDetails", {{"text", message}}}};
        return completion(true, textOf(thrown));
    }
    const std::string type = stringOf(described, "type");
    if (type.empty()) return completion(false, DevToolsResultDispatcher::errorText("Object couldn't be returned by value"));
    Json remote{{"type", type}};
    if (const std::string subtype = stringOf(described, "subtype"); !subtype.empty()) remote["subtype"] = subtype;
    if (auto value = described.find("value"); value != described.end()) remote["value"] = std::move(*value);
    completion(true, textOf(Json{{"result", std::move(remote)}}));
}

struct PendingEvaluation {
    AgentScriptEvaluation::Completion completion;
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        answer(Json::parse(text ? text : "", nullptr, false), pending->completion);
        g_free(text);
    } else {
        pending->completion(false, DevToolsResultDispatcher::errorText(error ? error->message : "no result"));
    }
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
}

}  // namespace

bool AgentScriptEvaluation::start(WebKitWebView* webView, const std::string& expression, Completion completion) {
    if (!g_utf8_validate(expression.data(), static_cast<gssize>(expression.size()), nullptr)) return false;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "expression", g_variant_new_string(expression.c_str()));
    webkit_web_view_call_async_javascript_function(webView, kEvaluateBody, -1, g_variant_builder_end(&arguments),
                                                   kAgentScriptWorld, nullptr, nullptr, evaluated,
                                                   new PendingEvaluation{std::move(completion)});
    return true;
}

}  // namespace pellora
