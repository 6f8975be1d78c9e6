#include "platform/linux/webkit/WebKitBrowserHost.h"

#include <libsoup/soup.h>

#include <cmath>
#include <type_traits>

#include "base/EventLoop.h"
#include "platform/linux/gtk/GtkView.h"
#include "platform/linux/net/TlsCertificateProbe.h"
#include "platform/linux/webkit/AgentScriptEvaluation.h"
#include "platform/linux/webkit/BrowserNetworkErrors.h"
#include "platform/linux/webkit/FaviconDownload.h"
#include "platform/linux/webkit/OriginStorageCleaner.h"
#include "platform/linux/webkit/WebKitBrowserDownload.h"
#include "platform/linux/webkit/WebKitMediaAccessCallback.h"
#include "platform/linux/webkit/WebKitPrintDialog.h"
#include "platform/linux/webkit/SyntheticKeyEvent.h"
#include "platform/linux/webkit/ViewScreenshot.h"
#include "platform/linux/webkit/WebKitRequestContext.h"

namespace pellora {

namespace {

constexpr double kZoomStep = 1.2;

GdkRGBA rgbaOf(std::uint32_t argb) {
    return GdkRGBA{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                   ((argb >> 24) & 0xFF) / 255.0};
}

// The page's icon links in document order, then the site's default icon.
constexpr const char* kIconLinksScript = R"JS(
    (() => {
        const links = [...document.querySelectorAll('link[rel~="icon" i]')].map(link => link.href);
        links.push(new URL('/favicon.ico', location.href).href);
        return JSON.stringify(links);
    })()
)JS";

// A DevTools parameter of the expected JSON type, or the fallback.
template <typename T>
T param(const Json& params, const char* name, T fallback) {
    const auto found = params.find(name);
    if (found == params.end()) return fallback;
    if constexpr (std::is_same_v<T, bool>) return found->is_boolean() ? found->template get<bool>() : fallback;
    else if constexpr (std::is_same_v<T, int>) return found->is_number_integer() ? found->template get<int>() : fallback;
    else return found->is_string() ? found->template get<std::string>() : fallback;
}

// Each view has user content of its own: the agent's key listener lives in it.
WebKitWebView* makeWebView(WebKitWebContext* context) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                                "is-ephemeral", webkit_web_context_is_ephemeral(context),
                                                                "user-content-manager", manager, nullptr)));
    g_object_unref(manager);
    // Pages may ask for camera and microphone; each request is the person's to answer.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    return view;
}

std::vector<std::string> stringsOfJson(const char* text) {
    const Json parsed = Json::parse(text ? text : "", nullptr, false);
    std::vector<std::string> strings;
    if (!parsed.is_array()) return strings;
    for (const Json& item : parsed)
        if (item.is_string()) strings.push_back(item.get<std::string>());
    return strings;
}

}  // namespace

void WebKitBrowserHost::create(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers,
                               Options options) {
    auto* context = dynamic_cast<WebKitRequestContext*>(params.requestContext.get());
    WebKitWebView* webView = makeWebView(context->context());
    const GdkRGBA background = rgbaOf(options.backgroundColor);
    webkit_web_view_set_background_color(webView, &background);
    gtk_container_add(GTK_CONTAINER(GtkView::of(*params.parent).widget()), GTK_WIDGET(webView));
    gtk_widget_set_visible(GTK_WIDGET(webView), !params.hidden);
    std::shared_ptr<WebKitBrowserHost> host(new WebKitBrowserHost(webView, handlers, options));
    webkit_web_view_load_uri(webView, params.url.c_str());
    // The handlers hear nothing before the browser is theirs; what happened meanwhile
    // they read from it then.
    EventLoop::main().post([host, handlers] {
        host->connectSignals();
        handlers->onAfterCreated(host);
        if (!host->closed_) host->reportLoadingState();
    });
}

WebKitBrowserHost::WebKitBrowserHost(WebKitWebView* webView, std::shared_ptr<BrowserHandlers> handlers,
                                     Options options)
    : webView_(webView),
      handlers_(std::move(handlers)),
      options_(options),
      probes_(g_cancellable_new()),
      keyAcknowledgements_(webkit_web_view_get_user_content_manager(webView)),
      unhandledKeys_(GTK_WIDGET(webView)) {}

WebKitBrowserHost::~WebKitBrowserHost() {
    closeBrowser(true);
    g_object_unref(probes_);
}

void WebKitBrowserHost::connectSignals() {
    signals_.push_back(g_signal_connect(webView_, "notify::uri", G_CALLBACK(onUriChanged), this));
    signals_.push_back(g_signal_connect(webView_, "notify::title", G_CALLBACK(onTitleChanged), this));
    signals_.push_back(g_signal_connect(webView_, "notify::is-loading", G_CALLBACK(onLoadingChanged), this));
    signals_.push_back(g_signal_connect(webView_, "permission-request", G_CALLBACK(onPermissionRequest), this));
    signals_.push_back(g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this));
    signals_.push_back(g_signal_connect(webView_, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this));
    signals_.push_back(g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this));
    signals_.push_back(g_signal_connect(webView_, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), this));
    signals_.push_back(g_signal_connect(webView_, "leave-fullscreen", G_CALLBACK(onLeaveFullscreen), this));
    signals_.push_back(g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    signals_.push_back(g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this));
    signals_.push_back(g_signal_connect(webView_, "create", G_CALLBACK(onCreate), this));
    g_signal_connect(webkit_web_view_get_back_forward_list(webView_), "changed", G_CALLBACK(onHistoryChanged), this);
    g_signal_connect(webkit_web_view_get_context(webView_), "download-started", G_CALLBACK(onDownloadStarted), this);
}

void WebKitBrowserHost::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, WebKitBrowserHost* self) {
    // The profile's context tells every browser of the profile about every download.
    if (webkit_download_get_web_view(download) != self->webView_) return;
    WebKitBrowserDownload::follow(download, ++self->downloadsStarted_, self->handlers_, self->options_.saveChooser);
}

// WebKit shows a requested URL as soon as the request is made, before anything of it is
// shown (or ever will be: a 204 answer, a refused certificate). The address a load brings is
// reported at its commit; here only changes made in place. The load that a change belongs
// to announces itself right after it, so the decision waits a turn of the loop.
void WebKitBrowserHost::onUriChanged(WebKitWebView*, GParamSpec*, WebKitBrowserHost* self) {
    EventLoop::main().post([weak = self->weak_from_this()] {
        auto host = weak.lock();
        if (host && !host->closed_ && host->addressChangesInPlace()) host->reportAddress(false);
    });
}

bool WebKitBrowserHost::addressChangesInPlace() const {
    // A load that was asked for but has not started yet shows as loading while idle.
    return loadPhase_ == LoadPhase::committed || (loadPhase_ == LoadPhase::idle && !webkit_web_view_is_loading(webView_));
}

void WebKitBrowserHost::reportAddress(bool committed) {
    const char* uri = webkit_web_view_get_uri(webView_);
    const std::string address = uri ? uri : "";
    // Before its first document a view has no address to tell.
    if (address.empty() || (!committed && address == lastAddress_)) return;
    lastAddress_ = address;
    handlers_->onAddressChange(address);
}

void WebKitBrowserHost::onTitleChanged(WebKitWebView* view, GParamSpec*, WebKitBrowserHost* self) {
    const char* title = webkit_web_view_get_title(view);
    self->handlers_->onTitleChange(title ? title : "");
}

void WebKitBrowserHost::onLoadingChanged(GObject*, GParamSpec*, WebKitBrowserHost* self) { self->reportLoadingState(); }

void WebKitBrowserHost::onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                                         WebKitBrowserHost* self) {
    self->reportLoadingState();
}

gboolean WebKitBrowserHost::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                                WebKitBrowserHost* self) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        self->askForMedia(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
        return TRUE;
    }
    // WebKit grants pointer lock when nobody answers; nothing here asks the person, so a
    // page never captures the pointer. Everything else unhandled WebKit denies itself.
    const bool deny = WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request) ||
                      (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && self->options_.denyNotifications);
    if (!deny) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
}

void WebKitBrowserHost::askForMedia(WebKitUserMediaPermissionRequest* request) {
    auto callback = std::make_shared<WebKitMediaAccessCallback>(WEBKIT_PERMISSION_REQUEST(request),
                                                                WebKitMediaAccessCallback::requestedBitsOf(request));
    // Screen capture has no place in the question the page is shown; it is never allowed.
    if (webkit_user_media_permission_is_for_display_device(request)) return callback->answer(0);
    // WebKit does not say which frame asks: a request from an iframe is shown under the
    // top page's address. Iframes of other origins only get here when the page delegated
    // the camera or microphone to them (the allow attribute), so the top page vouches.
    // Unhandled, the callback denies as it goes.
    handlers_->onRequestMediaAccessPermission(mainFrameUrl(), WebKitMediaAccessCallback::requestedBitsOf(request),
                                              callback);
}

gboolean WebKitBrowserHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                         WebKitBrowserHost* self) {
    const std::string url = uri ? uri : "";
    // A scheme nothing here can show fails before any response: the navigation rules
    // decide about it as about any other main-frame navigation.
    // WebKit ends some of them (ftp:) with an internal error of its own instead.
    const bool unshowable = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
                            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
                            (event == WEBKIT_LOAD_STARTED && url.rfind("http://", 0) != 0 &&
                             url.rfind("https://", 0) != 0);
    if (unshowable && self->handlers_->onBeforeBrowse(url, true)) return TRUE;
    if (event != WEBKIT_LOAD_COMMITTED && mayHideCertificateRefusal(error, url)) {
        // Nothing is shown for it, as for a certificate refused the usual way.
        self->confirmCertificateRefusal(url);
        return TRUE;
    }
    // load-failed is only emitted for the main frame.
    self->handlers_->onLoadError(true, browserNetworkErrorCode(error), url);
    return FALSE;
}

// WebKitGTK opens a connection to the server ahead of every navigation and the navigation's
// request takes that connection over while its handshake runs. When the certificate is
// refused on the early connection's side, the request ends with a bare GIO cancellation and
// no load-failed-with-tls-errors follows. A stopped or superseded navigation ends with
// WebKit's own cancellation error instead, so a bare one before the commit of an https
// load is worth a look at the certificate.
bool WebKitBrowserHost::mayHideCertificateRefusal(const GError* error, const std::string& url) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && url.rfind("https://", 0) == 0;
}

void WebKitBrowserHost::confirmCertificateRefusal(const std::string& url) {
    TlsCertificateProbe::start(
        url, probes_,
        [weak = weak_from_this(), url, navigation = navigationsStarted_](TlsCertificateProbe::Verdict verdict) {
            auto self = weak.lock();
            // A navigation started since has moved the page on; the refusal no longer concerns it.
            if (!self || self->closed_ || self->navigationsStarted_ != navigation) return;
            if (verdict == TlsCertificateProbe::Verdict::untrusted) self->handlers_->onCertificateError(url);
        });
}

gboolean WebKitBrowserHost::onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                        WebKitBrowserHost* self) {
    // Handled means no exception is made: the load stays refused, without a second report.
    self->handlers_->onCertificateError(uri ? uri : "");
    return TRUE;
}

void WebKitBrowserHost::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                               WebKitBrowserHost* self) {
    self->handlers_->onRenderProcessTerminated();
}

// A tab is a surface inside the Engine's window: its fullscreen request is the Engine page's
// to honour (it hears of it and may give the surface the whole panel). WebKit's own
// handling would fullscreen the toplevel, the whole Engine window, so it is stopped.
gboolean WebKitBrowserHost::onEnterFullscreen(WebKitWebView*, WebKitBrowserHost* self) {
    self->handlers_->onFullscreenModeChange(true);
    return TRUE;
}

gboolean WebKitBrowserHost::onLeaveFullscreen(WebKitWebView*, WebKitBrowserHost* self) {
    self->handlers_->onFullscreenModeChange(false);
    return TRUE;
}

gboolean WebKitBrowserHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, WebKitBrowserHost* self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        self->reportPopup(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // Navigation actions do not say which frame they load; responses do.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (self->handlers_->onBeforeBrowse(uri ? uri : "", true)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // WebKit's own choice would drop such a response without a trace.
    if (!isDownload(response)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

bool WebKitBrowserHost::isDownload(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    SoupMessageHeaders* headers =
        webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    char* disposition = nullptr;
    if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

GtkWidget* WebKitBrowserHost::onCreate(WebKitWebView*, WebKitNavigationAction* action, WebKitBrowserHost* self) {
    // Script-opened windows arrive here instead of as a new-window decision.
    self->reportPopup(action);
    return nullptr;
}

void WebKitBrowserHost::reportPopup(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    handlers_->onBeforePopup(PopupRequest{uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != 0,
                                          agentGesture_.isOpen()});
}

void WebKitBrowserHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebKitBrowserHost* self) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            ++self->navigationsStarted_;
            self->loadPhase_ = LoadPhase::provisional;
            break;
        case WEBKIT_LOAD_REDIRECTED:
            self->loadPhase_ = LoadPhase::provisional;
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->loadPhase_ = LoadPhase::committed;
            self->reportAddress(true);
            break;
        case WEBKIT_LOAD_FINISHED:
            // A load that ended before its commit leaves the page where it was; whoever took
            // the request for the address hears the address again.
            if (self->loadPhase_ == LoadPhase::provisional && !self->lastAddress_.empty())
                self->handlers_->onAddressChange(self->lastAddress_);
            self->loadPhase_ = LoadPhase::idle;
            self->readIconLinks();
            break;
    }
}

void WebKitBrowserHost::readIconLinks() {
    std::weak_ptr<WebKitBrowserHost> weak = weak_from_this();
    webkit_web_view_evaluate_javascript(
        webView_, kIconLinksScript, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<WebKitBrowserHost>> weak(static_cast<std::weak_ptr<WebKitBrowserHost>*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            auto self = weak->lock();
            if (value && self && !self->closed_ && jsc_value_is_string(value)) {
                gchar* text = jsc_value_to_string(value);
                self->handlers_->onFaviconUrlChange(stringsOfJson(text));
                g_free(text);
            }
            if (value) g_object_unref(value);
        },
        new std::weak_ptr<WebKitBrowserHost>(std::move(weak)));
}

void WebKitBrowserHost::reportLoadingState() {
    const bool loading = webkit_web_view_is_loading(webView_);
    const bool back = webkit_web_view_can_go_back(webView_);
    const bool forward = webkit_web_view_can_go_forward(webView_);
    if (loading == lastLoading_ && back == lastCanGoBack_ && forward == lastCanGoForward_) return;
    lastLoading_ = loading;
    lastCanGoBack_ = back;
    lastCanGoForward_ = forward;
    handlers_->onLoadingStateChange(loading, back, forward);
}

std::string WebKitBrowserHost::mainFrameUrl() const {
    // The address shown, not one merely asked for; before its first commit the view has
    // only the request's.
    if (!closed_ && !lastAddress_.empty()) return lastAddress_;
    const char* uri = closed_ ? nullptr : webkit_web_view_get_uri(webView_);
    return uri && *uri ? uri : "about:blank";
}

void WebKitBrowserHost::loadUrl(const std::string& url) {
    if (!closed_) webkit_web_view_load_uri(webView_, url.c_str());
}

void WebKitBrowserHost::reload() {
    if (!closed_) webkit_web_view_reload(webView_);
}

bool WebKitBrowserHost::canGoBack() const { return !closed_ && webkit_web_view_can_go_back(webView_); }

bool WebKitBrowserHost::canGoForward() const { return !closed_ && webkit_web_view_can_go_forward(webView_); }

void WebKitBrowserHost::goBack() {
    if (!closed_) webkit_web_view_go_back(webView_);
}

void WebKitBrowserHost::goForward() {
    if (!closed_) webkit_web_view_go_forward(webView_);
}

void WebKitBrowserHost::stopLoad() {
    if (!closed_) webkit_web_view_stop_loading(webView_);
}

void WebKitBrowserHost::find(const std::string& query, bool forward, bool matchCase, bool findNext) {
    if (closed_) return;
    WebKitFindController* finder = webkit_web_view_get_find_controller(webView_);
    const char* current = webkit_find_controller_get_search_text(finder);
    if (findNext && current && query == current) {
        if (forward) webkit_find_controller_search_next(finder);
        else webkit_find_controller_search_previous(finder);
        return;
    }
    guint32 options = WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (!matchCase) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (!forward) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    webkit_find_controller_search(finder, query.c_str(), options, G_MAXUINT);
}

void WebKitBrowserHost::stopFinding(bool) {
    // Finishing a search also clears its highlighted matches.
    if (!closed_) webkit_find_controller_search_finish(webkit_web_view_get_find_controller(webView_));
}

void WebKitBrowserHost::setZoomLevel(double level) {
    if (!closed_) webkit_web_view_set_zoom_level(webView_, std::pow(kZoomStep, level));
}

double WebKitBrowserHost::zoomLevel() const {
    return closed_ ? 0 : std::log(webkit_web_view_get_zoom_level(webView_)) / std::log(kZoomStep);
}

void WebKitBrowserHost::print() {
    if (closed_) return;
    WebKitPrintDialog::show(webView_);
}

void WebKitBrowserHost::wasResized() {
    if (!closed_) gtk_widget_queue_resize(GTK_WIDGET(webView_));
}

void WebKitBrowserHost::wasHidden(bool hidden) {
    if (!closed_) gtk_widget_set_visible(GTK_WIDGET(webView_), !hidden);
}

void WebKitBrowserHost::closeBrowser(bool) {
    if (closed_) return;
    closed_ = true;
    g_cancellable_cancel(probes_);
    keyAcknowledgements_.abandon();
    unhandledKeys_.release();
    for (gulong id : signals_) g_signal_handler_disconnect(webView_, id);
    signals_.clear();
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(webView_), this);
    // Downloads already started go on; only their reports stop with the handlers.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(webView_), this);
    webkit_web_view_stop_loading(webView_);
    gtk_widget_destroy(GTK_WIDGET(webView_));
    g_object_unref(webView_);
    EventLoop::main().post([handlers = std::move(handlers_)] { handlers->onBeforeClose(); });
}

// Fetched here, bounded, rather than by the page: the size and the dimensions are checked
// before anything is decoded.
void WebKitBrowserHost::downloadImage(const std::string& imageUrl, bool, int, bool, ImageDownloadCompletion completion) {
    FaviconDownload::start(imageUrl, std::move(completion));
}

int WebKitBrowserHost::executeDevToolsMethod(int messageId, const std::string& method, const Json& params) {
    if (closed_ || !params.is_object()) return 0;
    if (method == "Runtime.evaluate") return evaluate(messageId, params);
    if (method == "Page.captureScreenshot") return captureScreenshot(messageId, params);
    if (method == "Input.dispatchKeyEvent") return dispatchKeyEvent(messageId, params);
    if (method == "Storage.clearDataForOrigin") return clearDataForOrigin(messageId, params);
    return 0;
}

int WebKitBrowserHost::clearDataForOrigin(int messageId, const Json& params) {
    // Every storage type is cleared; a narrower choice is not offered.
    if (param(params, "storageTypes", std::string()) != "all") return 0;
    const int id = devTools_.assignId(messageId);
    const bool started = OriginStorageCleaner::start(
        webView_, param(params, "origin", std::string()), [weak = weak_from_this(), id](bool success, std::string error) {
            deliverIfOpen(weak, id, success, success ? "{}" : DevToolsResultDispatcher::errorText(error));
        });
    return started ? id : 0;
}

void WebKitBrowserHost::addDevToolsMessageObserver(std::weak_ptr<DevToolsMessageObserver> observer) {
    devTools_.addObserver(std::move(observer));
}

void WebKitBrowserHost::deliverIfOpen(const std::weak_ptr<WebKitBrowserHost>& weak, int messageId, bool success,
                                      std::string result) {
    auto self = weak.lock();
    if (self && !self->closed_) self->devTools_.deliver(messageId, success, std::move(result));
}

int WebKitBrowserHost::evaluate(int messageId, const Json& params) {
    const std::string expression = param(params, "expression", std::string());
    // Every result is returned by value, and nothing waits for a promise to settle.
    if (expression.empty() || param(params, "awaitPromise", false)) return 0;
    const int id = devTools_.assignId(messageId);
    const bool started = AgentScriptEvaluation::start(
        webView_, expression, [weak = weak_from_this(), id](bool success, std::string result) {
            if (auto self = weak.lock()) self->agentGesture_.evaluationAnswered();
            deliverIfOpen(weak, id, success, std::move(result));
        });
    if (!started) return 0;
    agentGesture_.evaluationStarted();
    return id;
}

int WebKitBrowserHost::captureScreenshot(int messageId, const Json& params) {
    // Only the visible part of the page, as JPEG.
    if (param(params, "format", std::string()) != "jpeg" || param(params, "captureBeyondViewport", false)) return 0;
    const int id = devTools_.assignId(messageId);
    if (!encoder_) encoder_ = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    ViewScreenshot::capture(webView_, param(params, "quality", 80), encoder_,
                            [weak = weak_from_this(), id](bool success, std::string result) {
                                deliverIfOpen(weak, id, success, std::move(result));
                            });
    return id;
}

int WebKitBrowserHost::dispatchKeyEvent(int messageId, const Json& params) {
    const std::optional<SyntheticKeyEvent> event = SyntheticKeyEvent::fromDevTools(params);
    // An unmapped view would let its page see only the releases.
    if (!event || !gtk_widget_get_mapped(GTK_WIDGET(webView_))) return 0;
    const int id = devTools_.assignId(messageId);
    keyAcknowledgements_.expect(event->domType(), event->key(), [weak = weak_from_this(), id](bool acknowledged) {
        deliverIfOpen(weak, id, acknowledged,
                      acknowledged ? "{}" : DevToolsResultDispatcher::errorText("the page did not receive the key"));
    });
    unhandledKeys_.arm();
    event->sendTo(GTK_WIDGET(webView_));
    return id;
}

}  // namespace pellora
