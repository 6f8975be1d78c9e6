#include "platform/linux/webkit/AgentScriptEvaluation.h"

#include <memory>

#include "platform/linux/webkit/AgentScriptWorld.h"
#include "platform/linux/webkit/DevToolsResultDispatcher.h"

namespace pellora {

namespace {

// Runs the expression in the agent's world and writes the DevTools result there, as JSON
// text, so an object's keys keep their order (WebKit hands objects across processes as
// maps). The value's JSON goes into the result as it is: an observation's tens of kilobytes
// are written once and read once, by whoever reads the result. An empty text means the
// value has no JSON form. A page's text may hold lone surrogates, which JSON writes as
// escapes no UTF-8 reader accepts: they become U+FFFD, as the page's text would anywhere
// else. Everything it uses is the agent world's own, out of the page's reach.
constexpr char kEvaluateBody[] = R"JS(
let value;
try {
    value = (0, eval)(expression);
} catch (error) {
    let text = 'Uncaught';
    try { text = String(error).toWellFormed(); } catch {}
    return JSON.stringify({result: {type: 'object', subtype: 'error', description: text}, exceptionDetails: {text}});
}
const type = value === null ? 'object' : typeof value;
if (type === 'undefined' || type === 'function' || type === 'symbol' || type === 'bigint')
    return JSON.stringify({result: {type}});
const subtype = value === null ? 'null' : Array.isArray(value) ? 'array' : undefined;
let json;
try {
    json = JSON.stringify(value);
    if (json !== undefined && /\\ud[89a-f]/i.test(json))
        json = JSON.stringify(value, (key, item) => typeof item === 'string' ? item.toWellFormed() : item);
} catch (error) {
    return '';
}
const head = JSON.stringify({type, subtype});
return '{"result":' + (json === undefined ? head : head.slice(0, -1) + ',"value":' + json + '}') + '}';
)JS";

struct PendingEvaluation {
    AgentScriptEvaluation::Completion completion;
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (text && *text) pending->completion(true, text);
        else pending->completion(false, DevToolsResultDispatcher::errorText("Object couldn't be returned by value"));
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
