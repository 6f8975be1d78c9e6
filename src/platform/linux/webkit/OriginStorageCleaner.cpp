/*
 * Clears one origin's web storage by running a script in a page of that origin, in the agent's
 * script world. start() canonicalises the origin. When the tab already shows that origin, the
 * script runs in the tab; otherwise a hidden view is created in the tab's web context, and the
 * script runs once that view finishes loading an empty document based at the origin. The script's
 * result reaches cleared(), and finish() releases any hidden view and posts the completion, so the
 * completion never runs inside start().
 */
#include "platform/linux/webkit/OriginStorageCleaner.h"

#include <memory>
#include <utility>

#include "base/EventLoop.h"
#include "platform/linux/webkit/AgentScriptWorld.h"

namespace pellora {

namespace {

// Runs in the agent's script world of a document of the origin; every step is the
// origin's own. A database another page keeps open is deleted once that page lets go
// ("blocked"), which the reload after a clear brings about.
constexpr char kClearBody[] = R"JS(
localStorage.clear();
sessionStorage.clear();
const steps = [];
if (typeof indexedDB !== 'undefined' && indexedDB.databases) {
    const databases = await indexedDB.databases();
    for (const database of databases) {
        steps.push(new Promise((resolve, reject) => {
            const request = indexedDB.deleteDatabase(database.name);
            request.onsuccess = request.onblocked = () => resolve();
            request.onerror = () => reject(request.error);
        }));
    }
}
if (typeof caches !== 'undefined') {
    for (const name of await caches.keys()) steps.push(caches.delete(name));
}
if (typeof navigator.serviceWorker !== 'undefined') {
    for (const registration of await navigator.serviceWorker.getRegistrations()) steps.push(registration.unregister());
}
await Promise.all(steps);
return true;
)JS";

// State of one clean. hiddenView is null when the tab itself runs the script, and loadHandler is 0
// when no load handler is connected.
struct Clean {
    OriginStorageCleaner::Completion completion;
    WebKitWebView* hiddenView = nullptr;  // owned, when the tab shows another origin
    gulong loadHandler = 0;
};

// The completion is moved into the posted task before the Clean is destroyed at the end of this
// function.
void finish(std::unique_ptr<Clean> clean, bool success, std::string error) {
    if (clean->hiddenView) {
        if (clean->loadHandler) g_signal_handler_disconnect(clean->hiddenView, clean->loadHandler);
        g_object_unref(clean->hiddenView);
    }
    EventLoop::main().post([completion = std::move(clean->completion), success, error = std::move(error)] {
        completion(success, error);
    });
}

// Reclaims the Clean. Success needs the script to resolve to the boolean true; a rejected step
// arrives as error, and its message is passed on.
void cleared(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Clean> clean(static_cast<Clean*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool success = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    std::string message = error ? error->message : success ? "" : "the storage was not cleared";
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    finish(std::move(clean), success, std::move(message));
}

// The body runs as an async function, so its awaits work and its return value is what cleared()
// reads. The Clean passes to cleared().
void runClear(WebKitWebView* view, Clean* clean) {
    webkit_web_view_call_async_javascript_function(view, kClearBody, -1, nullptr, kAgentScriptWorld, nullptr, nullptr,
                                                   cleared, clean);
}

// Earlier load events are ignored. The handler is disconnected and its id zeroed first, so
// finish() does not disconnect it again.
void hiddenViewLoaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* clean = static_cast<Clean*>(data);
    g_signal_handler_disconnect(view, std::exchange(clean->loadHandler, 0));
    runClear(view, clean);
}

}  // namespace

std::string OriginStorageCleaner::canonicalOrigin(const std::string& uri) {
    if (uri.rfind("http://", 0) != 0 && uri.rfind("https://", 0) != 0) return "";
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri.c_str());
    gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    std::string canonical = text ? text : "";
    g_free(text);
    if (origin) webkit_security_origin_unref(origin);
    return canonical;
}

bool OriginStorageCleaner::start(WebKitWebView* tab, const std::string& origin, Completion completion) {
    // The origin argument may be any URL of that origin, because both sides are compared in
    // canonical form.
    const std::string wanted = canonicalOrigin(origin);
    if (wanted.empty()) return false;
    auto* clean = new Clean{std::move(completion)};
    const char* shown = webkit_web_view_get_uri(tab);
    if (shown && canonicalOrigin(shown) == wanted) {
        runClear(tab, clean);
        return true;
    }
    // The hidden view takes the tab's web context and ephemerality, so it sees the same profile's
    // storage. ref_sink takes the floating reference, and the Clean owns it.
    clean->hiddenView = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(tab), "is-ephemeral",
        webkit_web_view_is_ephemeral(tab), nullptr)));
    clean->loadHandler = g_signal_connect(clean->hiddenView, "load-changed", G_CALLBACK(hiddenViewLoaded), clean);
    webkit_web_view_load_html(clean->hiddenView, "", (wanted + "/").c_str());
    return true;
}

}  // namespace pellora
