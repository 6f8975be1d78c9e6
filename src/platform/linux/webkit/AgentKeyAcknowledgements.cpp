/*
 * Injects a key listener into the agent world of every frame and matches its trusted reports
 * against a list of waits, oldest first. Each wait ends once, through finish: by the first
 * matching report or by its patience timer. abandon drops waits without calling them.
 */
#include "platform/linux/webkit/AgentKeyAcknowledgements.h"

#include <algorithm>

#include "base/Json.h"
#include "platform/linux/webkit/AgentScriptWorld.h"

namespace pellora {

namespace {

// Must match the handler name the listener script posts to.
constexpr char kReportChannel[] = "pelloraAgentKeys";

// Capturing on the window puts the listener ahead of every listener of the page's document.
constexpr char kKeyListenerScript[] = R"JS(
(() => {
    const channel = window.webkit.messageHandlers.pelloraAgentKeys;
    const report = event => channel.postMessage({type: event.type, key: event.key, isTrusted: event.isTrusted});
    window.addEventListener('keydown', report, true);
    window.addEventListener('keyup', report, true);
})();
)JS";

// Parsed without exceptions. Missing, malformed or non-object JSON becomes an empty object, whose
// absent isTrusted then reads as false.
Json reportOf(WebKitJavascriptResult* result) {
    char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    Json report = Json::parse(json ? json : "", nullptr, false);
    g_free(json);
    return report.is_object() ? report : Json::object();
}

}  // namespace

AgentKeyAcknowledgements::AgentKeyAcknowledgements(WebKitUserContentManager* manager)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))) {
    // Injected at document start so the listener is in place before the page's own scripts add
    // theirs.
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kKeyListenerScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAgentScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, kReportChannel, kAgentScriptWorld);
    signal_ = g_signal_connect(manager_, (std::string("script-message-received::") + kReportChannel).c_str(),
                               G_CALLBACK(onReport), this);
}

AgentKeyAcknowledgements::~AgentKeyAcknowledgements() {
    // Disconnected before the reference is dropped, so no report can reach a destroyed instance.
    g_signal_handler_disconnect(manager_, signal_);
    g_object_unref(manager_);
}

void AgentKeyAcknowledgements::expect(const std::string& type, const std::string& key, Completion completion) {
    expectations_.push_back(Expectation{type, key, std::move(completion), {}});
    // A list iterator stays valid while other entries are erased, so the timer can still find this
    // entry.
    auto expectation = std::prev(expectations_.end());
    expectation->patience =
        EventLoop::main().startTimer(kPatience, false, [this, expectation] { finish(expectation, false); });
}

// Completions of dropped waits never run.
void AgentKeyAcknowledgements::abandon() { expectations_.clear(); }

void AgentKeyAcknowledgements::onReport(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                        AgentKeyAcknowledgements* self) {
    const Json report = reportOf(result);
    if (report.value("isTrusted", false))
        self->acknowledge(report.value("type", std::string()), report.value("key", std::string()));
}

void AgentKeyAcknowledgements::acknowledge(const std::string& type, const std::string& key) {
    // When two waits share a type and key, one report settles only the older one; reports that
    // match nothing are ignored.
    auto match = std::find_if(expectations_.begin(), expectations_.end(),
                              [&](const Expectation& waiting) { return waiting.type == type && waiting.key == key; });
    if (match != expectations_.end()) finish(match, true);
}

void AgentKeyAcknowledgements::finish(std::list<Expectation>::iterator expectation, bool acknowledged) {
    // The completion is moved out and the entry erased before the call, so a completion that calls
    // expect or abandon sees a list without this entry.
    Completion completion = std::move(expectation->completion);
    expectations_.erase(expectation);
    completion(acknowledged);
}

}  // namespace pellora
