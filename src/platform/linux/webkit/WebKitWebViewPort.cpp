/*
 * Adapts a WebKitWebView to the WebView interface. It loads pages with an optional time limit,
 * runs scripts, routes page messages to registered handlers and passes policy decisions to a
 * weakly held delegate. WebKit's load-changed and load-failed signals drive the navigation state:
 * each started load gets a fresh id, and that id is reported as committed, finished or failed at
 * most once. A load's time limit is stored by the load call and armed by the next started event.
 * Messages arrive two ways, as user messages from the web process extension or as WebKit script
 * messages. Both end in deliver, which finds the handler by name and world and answers the page.
 */
#include "platform/linux/webkit/WebKitWebViewPort.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/Log.h"
#include "base/Strings.h"
#include "platform/HttpClient.h"
#include "platform/linux/webkit/WebKitErrors.h"

namespace pellora {

namespace {

// Compact JSON with no indentation; invalid UTF-8 is replaced instead of throwing.
std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Null, empty or unparsable text all give JSON null, never a discarded value.
Json parseJson(const char* text) {
    if (!text || !*text) return nullptr;
    Json value = Json::parse(text, nullptr, false);
    return value.is_discarded() ? Json(nullptr) : value;
}

// The security origin WebKit would report for a frame at `url`: scheme, host, and the
// port, 0 when it is the scheme's default.
SecurityOrigin originOf(const std::string& url) {
    SecurityOrigin origin;
    // A URL that does not parse gives an empty origin.
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return origin;
    origin.protocol = asciiLowercase(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    origin.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const int port = g_uri_get_port(uri);
    const bool defaultPort = (origin.protocol == "http" && port == 80) ||
                             (origin.protocol == "https" && port == 443);
    origin.port = port < 0 || defaultPort ? 0 : port;
    g_uri_unref(uri);
    return origin;
}

// Any WebKit type not listed, such as "other", becomes NavigationType::other.
NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formResubmitted;
    default: return NavigationType::other;
    }
}

NavigationAction navigationActionOf(WebKitNavigationPolicyDecision* decision, bool newWindow) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    NavigationAction result;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A null or empty request URI leaves the url unset.
    if (uri && *uri) result.url = uri;
    result.type = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    result.userGesture = webkit_navigation_action_is_user_gesture(action) != 0;
    // WebKitGTK does not say which frame a navigation action targets (neither the action,
    // its request nor the frame name tell a sub-frame load apart). Every navigation action
    // is taken as the main frame's: the main-frame rules then also apply to sub-frames,
    // which can only refuse more, never let the main frame leave its origin unchecked. A
    // new-window action has no target frame.
    result.hasTargetFrame = !newWindow;
    result.targetIsMainFrame = !newWindow;
    return result;
}

NavigationResponse navigationResponseOf(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    NavigationResponse result;
    const char* uri = webkit_uri_response_get_uri(response);
    result.url = uri ? uri : "";
    result.isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        // The status code is read only when the response has HTTP headers.
        result.httpStatus = static_cast<int>(webkit_uri_response_get_status_code(response));
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                auto& map = *static_cast<std::map<std::string, std::string>*>(data);
                // Header names are lowercased, and repeated names are joined with ", ". For
                // example, "Vary: a" and "vary: b" become "vary" → "a, b".
                auto [it, inserted] = map.emplace(asciiLowercase(name), value);
                if (!inserted) it->second += std::string(", ") + value;
            },
            &result.headers);
    }
    const char* mime = webkit_uri_response_get_mime_type(response);
    result.mimeType = mime ? mime : "";
    result.canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(decision);
    const char* filename = webkit_uri_response_get_suggested_filename(response);
    // An empty suggested filename leaves the field unset.
    if (filename && *filename) result.suggestedFilename = filename;
    return result;
}

// The value as JSON text; absent for a value JSON cannot hold.
std::optional<std::string> jsonTextOf(JSCValue* value) {
    // Undefined and null both become the text "null"; a value jsc_value_to_json gives no text for
    // yields nothing.
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return std::string("null");
    char* json = jsc_value_to_json(value, 0);
    if (!json) return std::nullopt;
    std::string text = json;
    g_free(json);
    return text;
}

ScriptResult scriptResultOf(JSCValue* value, GError* error) {
    // A WebKit error wins over any value; a value with no JSON form becomes an unsupported-result
    // error.
    if (error) return {std::nullopt, scriptError(error)};
    auto json = jsonTextOf(value);
    if (!json) {
        return {std::nullopt, WebError{kScriptErrorDomain, kScriptUnsupportedResultCode,
                                       "JavaScript execution returned a result of an unsupported type"}};
    }
    return {parseJson(json->c_str()), std::nullopt};
}

// Heap-held because the GIO callback gets only a gpointer; the finish callback takes it back and
// frees it.
struct ScriptCall {
    std::function<void(ScriptResult)> completion;
};

void finishEvaluation(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    ScriptResult outcome = scriptResultOf(value, error);
    // The value and error are released before the completion runs, so the completion sees only the
    // converted result.
    g_clear_object(&value);
    g_clear_error(&error);
    if (call->completion) call->completion(std::move(outcome));
}

void finishCall(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    ScriptResult outcome = scriptResultOf(value, error);
    g_clear_object(&value);
    g_clear_error(&error);
    if (call->completion) call->completion(std::move(outcome));
}

// For example, "a1", "_x" and "$" pass, while "", "1a" and "a-b" fail.
bool isIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '$';
    });
}

// The envelope the web process extension turns into the page's promise result.
std::string replyEnvelope(const std::optional<Json>& result, const std::optional<std::string>& error) {
    // For example, an error gives {"ok":false,"error":"…"}, and no result gives
    // {"ok":true,"value":null}.
    if (error) return dumpJson(Json{{"ok", false}, {"error", *error}});
    return dumpJson(Json{{"ok", true}, {"value", result.value_or(Json(nullptr))}});
}

// Answers a message of the extension exactly once; a message dropped unanswered still
// settles the page's promise.
class ExtensionReply {
public:
    explicit ExtensionReply(WebKitUserMessage* message)
        : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
    // Answers with an error if no one has answered; sent_ makes this a no-op after a real reply.
    ~ExtensionReply() {
        send(std::nullopt, std::string("Reply was never sent"));
        g_object_unref(message_);
    }
    ExtensionReply(const ExtensionReply&) = delete;
    ExtensionReply& operator=(const ExtensionReply&) = delete;

    void send(const std::optional<Json>& result, const std::optional<std::string>& error) {
        if (sent_) return;
        sent_ = true;
        // The reply carries one string, the envelope text.
        GVariant* parameters = g_variant_new("(s)", replyEnvelope(result, error).c_str());
        webkit_user_message_send_reply(message_, webkit_user_message_new(kReplyName, parameters));
    }

private:
    static constexpr const char* kReplyName = "pellora.script-reply";
    WebKitUserMessage* message_;
    bool sent_ = false;
};

// Like ExtensionReply, but for WebKit's own script message reply. It holds the JSC context so that
// a result can be turned into a JavaScript value there.
class NativeReply {
public:
    NativeReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~NativeReply() {
        send(std::nullopt, std::string("Reply was never sent"));
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    NativeReply(const NativeReply&) = delete;
    NativeReply& operator=(const NativeReply&) = delete;

    void send(const std::optional<Json>& result, const std::optional<std::string>& error) {
        if (sent_) return;
        sent_ = true;
        if (error) {
            webkit_script_message_reply_return_error_message(reply_, error->c_str());
            return;
        }
        // The result goes through JSON text, so a missing result arrives as null.
        JSCValue* value = jsc_value_new_from_json(context_, dumpJson(result.value_or(Json(nullptr))).c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool sent_ = false;
};

// Each copy of the returned function shares one reply. When the last copy is dropped without being
// called, the reply's destructor answers with an error.
template <typename Reply>
ScriptReply sharedReply(std::shared_ptr<Reply> reply) {
    return [reply](std::optional<Json> result, std::optional<std::string> error) {
        reply->send(result, error);
    };
}

GtkWidget* makeWebKitWebView(WebKitWebContext* context, const WebViewConfiguration& configuration,
                             WebKitWebView* relative) {
    // Each view gets its own user content manager, so scripts and handlers never leak between
    // views.
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // A related view starts in its relative's web process (and takes its web context); the
    // user content stays the new view's own.
    if (auto* port = dynamic_cast<WebKitWebViewPort*>(configuration.sharesProcessWith.get())) relative = port->webView();
    GtkWidget* view = relative ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relative,
                                                         "user-content-manager", manager, nullptr))
                              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", manager, nullptr));
    // The manager has been handed to the view as a property; only the local reference is dropped.
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_fullscreen(settings, configuration.elementFullscreenEnabled);
    return view;
}

}  // namespace

// The content manager is read back from the view, so scripts and handlers go where the view's
// pages look for them.
WebKitWebViewPort::WebKitWebViewPort(WebKitWebContext* context, const WebViewConfiguration& configuration,
                                     WebKitWebView* relative)
    : GtkView(makeWebKitWebView(context, configuration, relative)),
      contentManager_(webkit_web_view_get_user_content_manager(webView())) {
    addUserScripts(configuration.userScripts);
    WebKitWebView* view = webView();
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), this);
    addUserScripts({WebKitEngineTransfers::fileInputScript()});
    // The delegate is looked up on each use, so a delegate set after construction still receives
    // the transfer events.
    transfers_ = WebKitEngineTransfers::attach(
        view, [this] { return delegate_.lock(); },
        [this](std::function<void(const ScriptMessage&)> handler) {
            addScriptMessageHandler(WebKitEngineTransfers::kHandlerName, std::string(WebKitEngineTransfers::kWorldName),
                                    std::move(handler));
        });
}

// The timer is cancelled first, so onLoadTimeLimit cannot run on a destroyed port. The signals are
// disconnected before the load is stopped, so the failure that stopping causes never reaches
// `this`.
WebKitWebViewPort::~WebKitWebViewPort() {
    cancelLoadTimeLimit();
    removeAllScriptMessageHandlers();
    g_signal_handlers_disconnect_by_data(webView(), this);
    webkit_web_view_stop_loading(webView());
}

void WebKitWebViewPort::setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

void WebKitWebViewPort::addUserScripts(const std::vector<UserScript>& scripts) {
    for (const auto& script : scripts) {
        // Every script runs at document start, either only in the top frame or in all frames, and
        // in the named world when one is given.
        const auto frames = script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                 : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        WebKitUserScript* userScript =
            script.worldName
                ? webkit_user_script_new_for_world(script.source.c_str(), frames,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   script.worldName->c_str(), nullptr, nullptr)
                : webkit_user_script_new(script.source.c_str(), frames,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contentManager_, userScript);
        // The local reference is released after the script has been added.
        webkit_user_script_unref(userScript);
    }
}

void WebKitWebViewPort::addScriptMessageHandler(const std::string& name,
                                                const std::optional<std::string>& worldName,
                                                std::function<void(const ScriptMessage&)> handler) {
    registerHandler(name, worldName, Handler{std::move(handler), {}});
}

void WebKitWebViewPort::addScriptMessageHandlerWithReply(
    const std::string& name, const std::optional<std::string>& worldName,
    std::function<void(const ScriptMessage&, ScriptReply)> handler) {
    registerHandler(name, worldName, Handler{{}, std::move(handler)});
}

void WebKitWebViewPort::addScriptMessageTextHandler(const std::string& name,
                                                    const std::optional<std::string>& worldName,
                                                    std::function<void(const ScriptMessage&)> handler) {
    registerHandler(name, worldName, Handler{std::move(handler), {}, true});
}

void WebKitWebViewPort::registerHandler(const std::string& name, const std::optional<std::string>& worldName,
                                        Handler handler) {
    const bool withReply = static_cast<bool>(handler.withReply);
    // An empty world string stands for the page world in the key. A second registration of the
    // same name and world replaces the stored functions, but it neither registers again nor
    // connects another signal.
    auto [it, inserted] = handlers_.insert_or_assign(HandlerKey{worldName.value_or(""), name}, std::move(handler));
    (void)it;
    if (!inserted) return;  // WebKit keeps the earlier registration of this name and world
    // WebKit's registration makes the name visible to the page (the extension's wrapper
    // asks it) and carries messages of named worlds.
    const char* world = worldName ? worldName->c_str() : nullptr;
    if (withReply) {
        webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_, name.c_str(), world);
    } else if (world) {
        webkit_user_content_manager_register_script_message_handler_in_world(contentManager_, name.c_str(), world);
    } else {
        webkit_user_content_manager_register_script_message_handler(contentManager_, name.c_str());
    }
    // Frees the route when its signal handler is disconnected, so each route lives as long as its
    // connection.
    auto closure = [](gpointer data, GClosure*) { delete static_cast<NativeRoute*>(data); };
    // The name is the signal's detail, so only messages for this name reach the callback.
    const std::string signal = withReply ? "script-message-with-reply-received::" + name
                                         : "script-message-received::" + name;
    GCallback callback = withReply ? G_CALLBACK(onNativeMessageWithReply) : G_CALLBACK(onNativeMessage);
    nativeSignals_.push_back(g_signal_connect_data(contentManager_, signal.c_str(), callback,
                                                   new NativeRoute{this, name}, closure, GConnectFlags(0)));
}

void WebKitWebViewPort::removeAllScriptMessageHandlers() {
    for (const auto& [key, handler] : handlers_) {
        const auto& [world, name] = key;
        // An empty world means the handler was registered in the page world, so it is unregistered
        // without a world.
        if (world.empty()) {
            webkit_user_content_manager_unregister_script_message_handler(contentManager_, name.c_str());
        } else {
            webkit_user_content_manager_unregister_script_message_handler_in_world(contentManager_, name.c_str(),
                                                                                   world.c_str());
        }
    }
    handlers_.clear();
    // Disconnecting runs each route's closure, which frees it.
    for (gulong id : nativeSignals_) g_signal_handler_disconnect(contentManager_, id);
    nativeSignals_.clear();
}

const WebKitWebViewPort::Handler* WebKitWebViewPort::findHandler(const std::string& name, bool pageWorld) const {
    for (const auto& [key, handler] : handlers_) {
        // With pageWorld true, only page-world keys match; with false, only named-world keys
        // match, and the first one found wins.
        if (key.second == name && key.first.empty() == pageWorld) return &handler;
    }
    // A message arriving without frame information may still be for the page world.
    if (!pageWorld) return findHandler(name, true);
    return nullptr;
}

void WebKitWebViewPort::deliver(const std::string& name, bool pageWorld, ScriptMessage message, ScriptReply reply) {
    const Handler* handler = findHandler(name, pageWorld);
    if (!handler) {
        // A message without a handler is answered with an error, so the page's promise still
        // settles.
        reply(std::nullopt, "No message handler named " + name);
        return;
    }
    message.name = name;
    // Text handlers get only bodyJSON; other handlers also get the parsed body, which is null when
    // the text is not JSON.
    if (!handler->takesText) message.body = parseJson(message.bodyJSON.c_str());
    if (handler->withReply) {
        auto function = handler->withReply;  // the handler may remove itself while running
        function(message, std::move(reply));
    } else {
        auto function = handler->plain;
        // Handlers without a reply settle the page's promise with null before they run.
        reply(std::nullopt, std::nullopt);
        function(message);
    }
}

gboolean WebKitWebViewPort::onUserMessage(WebKitWebView*, WebKitUserMessage* message, WebKitWebViewPort* self) {
    // Returning FALSE leaves user messages of other names to WebKit's other handlers.
    if (g_strcmp0(webkit_user_message_get_name(message), kScriptMessageName) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // The reply is made before validation, so every path, including a malformed message, answers
    // once.
    auto reply = std::make_shared<ExtensionReply>(message);
    // The expected parameters are the handler name, body, main-frame flag, frame URL, security
    // origin and user activation.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssbssb)"))) {
        reply->send(std::nullopt, std::string("malformed script message"));
        return TRUE;
    }
    const char* name = nullptr;
    const char* body = nullptr;
    gboolean mainFrame = FALSE;
    const char* frameURL = nullptr;
    const char* securityOrigin = nullptr;
    gboolean userActivation = FALSE;
    // The borrowed strings point into the message's parameters, which stay valid while the handler
    // runs.
    g_variant_get(parameters, "(&s&sb&s&sb)", &name, &body, &mainFrame, &frameURL, &securityOrigin, &userActivation);
    ScriptMessage scriptMessage;
    scriptMessage.bodyJSON = body ? body : "";
    scriptMessage.isMainFrame = mainFrame;
    scriptMessage.userActivation = userActivation;
    if (frameURL && *frameURL) scriptMessage.requestURL = frameURL;
    // The frame's real origin, not its URL's: a sandboxed document's is opaque ("null") and
    // stays empty here, so no origin check accepts it.
    if (securityOrigin && g_strcmp0(securityOrigin, "null") != 0) scriptMessage.securityOrigin = originOf(securityOrigin);
    // Extension messages are always page-world lookups.
    self->deliver(name, true, std::move(scriptMessage), sharedReply(reply));
    return TRUE;
}

void WebKitWebViewPort::onNativeMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, NativeRoute* route) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    ScriptMessage message;
    message.bodyJSON = jsonTextOf(value).value_or("null");
    // WebKit's plain script messages have no reply, so the reply is a no-op.
    route->self->deliver(route->name, false, std::move(message), [](auto, auto) {});
}

gboolean WebKitWebViewPort::onNativeMessageWithReply(WebKitUserContentManager*, JSCValue* value,
                                                     WebKitScriptMessageReply* reply, NativeRoute* route) {
    ScriptMessage message;
    message.bodyJSON = jsonTextOf(value).value_or("null");
    auto shared = std::make_shared<NativeReply>(reply, jsc_value_get_context(value));
    route->self->deliver(route->name, false, std::move(message), sharedReply(shared));
    // TRUE keeps WebKit's reply open for the handler, which may answer later.
    return TRUE;
}

void WebKitWebViewPort::loadRequest(const URLRequest& request) {
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
        for (const auto& [name, value] : request.headers) {
            // Each given header replaces any value already on the request instead of being added
            // to it.
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
    }
    webkit_web_view_load_request(webView(), uriRequest);
    g_object_unref(uriRequest);
    // The limit is stored now and armed when the load is seen to start.
    requestedTimeLimit_ = request.timeoutSeconds;
}

void WebKitWebViewPort::loadFileURL(const std::string& path, double timeoutSeconds) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // A path that cannot become a file URI loads nothing and leaves the stored time limit as it
    // was.
    if (!uri) {
        logLine("[shell] cannot load file " + path);
        return;
    }
    webkit_web_view_load_uri(webView(), uri);
    g_free(uri);
    requestedTimeLimit_ = timeoutSeconds;
}

void WebKitWebViewPort::armLoadTimeLimit() {
    cancelLoadTimeLimit();
    loadTimedOut_ = false;
    // The stored limit is consumed, so it applies to only one started load. Zero or less means no
    // limit; for example, 2.5 seconds becomes a 2500 ms timer.
    const double seconds = std::exchange(requestedTimeLimit_, 0);
    if (seconds <= 0) return;
    loadTimeLimit_ = g_timeout_add(static_cast<guint>(seconds * 1000), onLoadTimeLimit, this);
}

void WebKitWebViewPort::cancelLoadTimeLimit() {
    if (loadTimeLimit_ != 0) g_source_remove(loadTimeLimit_);
    loadTimeLimit_ = 0;
}

gboolean WebKitWebViewPort::onLoadTimeLimit(gpointer data) {
    auto* self = static_cast<WebKitWebViewPort*>(data);
    // The id is cleared before stopping, so cancelLoadTimeLimit never removes a source that has
    // already ended.
    self->loadTimeLimit_ = 0;
    // Stopping ends the load with a cancellation, which onLoadFailed reports as the timeout.
    self->loadTimedOut_ = true;
    webkit_web_view_stop_loading(self->webView());
    return G_SOURCE_REMOVE;
}

void WebKitWebViewPort::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    // An HTML string load has no time limit, and any leftover one is cleared.
    requestedTimeLimit_ = 0;
    webkit_web_view_load_html(webView(), html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

void WebKitWebViewPort::stopLoading() {
    // The timer is cancelled and loadTimedOut_ stays false, so the cancellation is reported as
    // WebKit's own error, not as a timeout.
    cancelLoadTimeLimit();
    webkit_web_view_stop_loading(webView());
}

std::optional<std::string> WebKitWebViewPort::url() const {
    const char* uri = webkit_web_view_get_uri(webView());
    if (!uri || !*uri) return std::nullopt;
    return std::string(uri);
}

void WebKitWebViewPort::evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> completion) {
    webkit_web_view_evaluate_javascript(webView(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, finishEvaluation, new ScriptCall{std::move(completion)});
}

void WebKitWebViewPort::callAsyncJavaScript(const std::string& functionBody, const Json& arguments,
                                            const std::optional<std::string>& worldName,
                                            std::function<void(ScriptResult)> completion) {
    // The arguments travel as one JSON text and are spread into a function whose
    // parameters are the argument names, so nested objects, arrays and nulls arrive intact.
    std::string parameters;
    Json values = Json::array();
    // Arguments that are not an object give no parameters and an empty array. For example,
    // {"a":1,"b":[2]} gives the parameters "a, b" and the values [1,[2]].
    if (arguments.is_object()) {
        for (const auto& [name, value] : arguments.items()) {
            // One bad name fails the whole call before any script runs.
            if (!isIdentifier(name)) {
                if (completion) {
                    completion({std::nullopt, WebError{kScriptErrorDomain, kScriptExceptionCode,
                                                       "Invalid argument name: " + name}});
                }
                return;
            }
            parameters += (parameters.empty() ? "" : ", ") + name;
            values.push_back(value);
        }
    }
    const std::string body = "return await (async (" + parameters + ") => {\n" + functionBody +
                             "\n})(...JSON.parse(__pelloraArguments));";
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "__pelloraArguments", g_variant_new_string(dumpJson(values).c_str()));
    webkit_web_view_call_async_javascript_function(
        webView(), body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
        worldName ? worldName->c_str() : nullptr, nullptr, nullptr, finishCall, new ScriptCall{std::move(completion)});
}

void WebKitWebViewPort::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebKitWebViewPort* self) {
    auto delegate = self->delegate_.lock();
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // Each started load gets a new id above zero, and its committed and failed flags are
        // reset.
        self->currentNavigation_ = ++self->lastNavigation_;
        self->currentCommitted_ = false;
        self->currentFailed_ = false;
        self->armLoadTimeLimit();
        if (delegate) delegate->didStartProvisionalNavigation(self->currentNavigation_);
        break;
    case WEBKIT_LOAD_COMMITTED:
        self->cancelLoadTimeLimit();
        // A commit without a current navigation, or after that navigation failed, is not reported.
        if (self->currentNavigation_ == 0 || self->currentFailed_) break;
        self->currentCommitted_ = true;
        if (delegate) delegate->didCommitNavigation(self->currentNavigation_);
        break;
    case WEBKIT_LOAD_FINISHED: {
        self->cancelLoadTimeLimit();
        self->loadTimedOut_ = false;
        const NavigationId finished = self->currentNavigation_;
        const bool failed = self->currentFailed_;
        // Clearing the id makes any later failure report a no-op. A navigation that failed already
        // reported its failure, so it gets no finish.
        self->currentNavigation_ = 0;
        if (finished != 0 && !failed && delegate) delegate->didFinishNavigation(finished);
        break;
    }
    case WEBKIT_LOAD_REDIRECTED:
        break;
    }
}

void WebKitWebViewPort::reportFailure(bool provisional, const WebError& error) {
    // Each navigation reports at most one failure. "Provisional" means the navigation failed
    // before it committed.
    if (currentNavigation_ == 0 || currentFailed_) return;
    currentFailed_ = true;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (provisional) delegate->didFailProvisionalNavigation(currentNavigation_, error);
    else delegate->didFailNavigation(currentNavigation_, error);
}

gboolean WebKitWebViewPort::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                                         WebKitWebViewPort* self) {
    self->cancelLoadTimeLimit();
    // A load that the time limit stopped is reported as a URL timeout error, not as a
    // cancellation.
    const WebError failure = self->loadTimedOut_ ? WebError{kURLErrorDomain, HttpTransportError::timedOut,
                                                            "The request timed out."}
                                                 : webErrorFromLoadError(error);
    self->loadTimedOut_ = false;
    self->reportFailure(!self->currentCommitted_, failure);
    return TRUE;  // no built-in error page: the window shows its own recovery view
}

gboolean WebKitWebViewPort::onLoadFailedWithTlsErrors(WebKitWebView*, char* uri, GTlsCertificate*,
                                                      GTlsCertificateFlags errors, WebKitWebViewPort* self) {
    self->cancelLoadTimeLimit();
    // A TLS error always fails before the commit, so it is reported as provisional.
    self->reportFailure(true, webErrorFromTlsErrors(errors, uri));
    return TRUE;
}

gboolean WebKitWebViewPort::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, WebKitWebViewPort* self) {
    auto delegate = self->delegate_.lock();
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        const auto action = navigationActionOf(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
        // Without a delegate, every navigation is allowed.
        const auto policy = delegate ? delegate->decidePolicyForNavigationAction(action)
                                     : NavigationActionPolicy::allow;
        if (policy == NavigationActionPolicy::allow) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        const auto action = navigationActionOf(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
        webkit_policy_decision_ignore(decision);  // the web view never opens windows itself
        if (delegate) delegate->createWebViewRequested(action);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        const auto response = navigationResponseOf(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        // Without a delegate, every response is shown; otherwise the delegate's choice maps to
        // use, ignore or download.
        const auto policy = delegate ? delegate->decidePolicyForNavigationResponse(response)
                                     : NavigationResponsePolicy::allow;
        switch (policy) {
        case NavigationResponsePolicy::allow: webkit_policy_decision_use(decision); break;
        case NavigationResponsePolicy::cancel: webkit_policy_decision_ignore(decision); break;
        case NavigationResponsePolicy::download: webkit_policy_decision_download(decision); break;
        }
        return TRUE;
    }
    }
    // Other decision types are left to WebKit.
    return FALSE;
}

void WebKitWebViewPort::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                               WebKitWebViewPort* self) {
    if (auto delegate = self->delegate_.lock()) delegate->webContentProcessDidTerminate();
}

gboolean WebKitWebViewPort::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                          WebKitWebViewPort*) {
    // The menu is emptied before WebKit is told the event is handled.
    webkit_context_menu_remove_all(menu);
    return TRUE;  // no native context menu at all
}

}  // namespace pellora
