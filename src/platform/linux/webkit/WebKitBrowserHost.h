// One browser of the native browser on WebKitGTK: a WebKitWebView of its profile's web
// context inside its surface container. Reports address, title and loading state, load and
// certificate failures (refusing the certificate, also when WebKitGTK lost its report of the
// refusal), main-frame responses before they are shown (the handlers may cancel them),
// popups (which never open), crashes of its web process, fullscreen changes and the page's
// icon links to its handlers; denies notification permission requests when the runtime
// disabled them. Responses it cannot show (or that ask to be saved) become downloads, saved
// where the save dialog says; camera and microphone requests go to the handlers, screen
// capture is always denied. The address is reported once a navigation commits (or changes in place,
// as fragment and history navigations do), never for a request that is not shown; a load
// that ends before its commit reports the address that stayed.
// Answers the agent's DevTools-shaped calls: evaluations in the agent's script world,
// JPEG screenshots encoded on a worker, keys sent to this view only, each acknowledged
// by the page's own trusted event, and clearing one origin's storage. Closing destroys the view and reports onBeforeClose from the main loop,
// exactly once, also when the host is dropped without a close.
//
// Main thread only; shared by the tab that holds it. The handlers are kept until after
// onBeforeClose.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/BrowserEngine.h"
#include "platform/SaveFileChooser.h"
#include "platform/linux/webkit/AgentGestureWindow.h"
#include "platform/linux/webkit/AgentKeyAcknowledgements.h"
#include "platform/linux/webkit/DevToolsResultDispatcher.h"
#include "platform/linux/webkit/UnhandledKeyTrap.h"
#include "platform/posix/ThreadWorkQueue.h"

namespace pellora {

class WebKitBrowserHost final : public BrowserHost, public std::enable_shared_from_this<WebKitBrowserHost> {
public:
    struct Options {
        bool denyNotifications = true;
        std::uint32_t backgroundColor = 0xFFFFFFFF;
        // Where downloads are saved; without it every download is cancelled.
        std::shared_ptr<SaveFileChooser> saveChooser;
    };

    // Starts the browser; onAfterCreated follows from the main loop.
    static void create(const BrowserCreateParams& params, std::shared_ptr<BrowserHandlers> handlers, Options options);
    ~WebKitBrowserHost() override;
    WebKitBrowserHost(const WebKitBrowserHost&) = delete;
    WebKitBrowserHost& operator=(const WebKitBrowserHost&) = delete;

    std::string mainFrameUrl() const override;
    void loadUrl(const std::string& url) override;
    void reload() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void stopLoad() override;
    void find(const std::string& query, bool forward, bool matchCase, bool findNext) override;
    void stopFinding(bool clearSelection) override;
    void setZoomLevel(double level) override;
    double zoomLevel() const override;
    void print() override;
    void wasResized() override;
    void wasHidden(bool hidden) override;
    void closeBrowser(bool force) override;
    void downloadImage(const std::string& imageUrl, bool isFavicon, int maxImageSize, bool bypassCache,
                       ImageDownloadCompletion completion) override;
    int executeDevToolsMethod(int messageId, const std::string& method, const Json& params) override;
    void addDevToolsMessageObserver(std::weak_ptr<DevToolsMessageObserver> observer) override;

    WebKitWebView* webView() const { return webView_; }

private:
    WebKitBrowserHost(WebKitWebView* webView, std::shared_ptr<BrowserHandlers> handlers, Options options);
    void connectSignals();
    void reportLoadingState();
    // Reports the main frame's address: always for a commit, otherwise only when it changed.
    void reportAddress(bool committed);
    // True while the address may change without a load (fragments, pushState): no navigation
    // has started or been asked for and not yet committed.
    bool addressChangesInPlace() const;

    int evaluate(int messageId, const Json& params);
    int captureScreenshot(int messageId, const Json& params);
    int dispatchKeyEvent(int messageId, const Json& params);
    int clearDataForOrigin(int messageId, const Json& params);
    // Hands a result to the observers unless the browser closed meanwhile.
    static void deliverIfOpen(const std::weak_ptr<WebKitBrowserHost>& weak, int messageId, bool success,
                              std::string result);

    static void onUriChanged(WebKitWebView*, GParamSpec*, WebKitBrowserHost* self);
    static void onTitleChanged(WebKitWebView*, GParamSpec*, WebKitBrowserHost* self);
    static void onLoadingChanged(GObject*, GParamSpec*, WebKitBrowserHost* self);
    static void onHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, WebKitBrowserHost* self);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, WebKitBrowserHost* self);
    void askForMedia(WebKitUserMediaPermissionRequest* request);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, WebKitBrowserHost* self);
    // A response the view cannot show, or one that asks to be saved.
    static bool isDownload(WebKitResponsePolicyDecision* decision);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, WebKitBrowserHost* self);
    static bool mayHideCertificateRefusal(const GError* error, const std::string& url);
    // Reports the certificate error for `url` once a handshake of our own confirms it.
    void confirmCertificateRefusal(const std::string& url);
    static gboolean onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                WebKitBrowserHost* self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebKitBrowserHost* self);
    static gboolean onEnterFullscreen(WebKitWebView*, WebKitBrowserHost* self);
    static gboolean onLeaveFullscreen(WebKitWebView*, WebKitBrowserHost* self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   WebKitBrowserHost* self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, WebKitBrowserHost* self);
    void reportPopup(WebKitNavigationAction* action);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebKitBrowserHost* self);
    // Asks the page for its icon links once it has loaded.
    void readIconLinks();

    WebKitWebView* webView_;
    std::shared_ptr<BrowserHandlers> handlers_;
    Options options_;
    std::vector<gulong> signals_;
    GCancellable* probes_;
    DevToolsResultDispatcher devTools_;
    AgentGestureWindow agentGesture_;
    AgentKeyAcknowledgements keyAcknowledgements_;
    UnhandledKeyTrap unhandledKeys_;
    std::shared_ptr<ThreadWorkQueue> encoder_;  // made on the first screenshot
    std::uint64_t navigationsStarted_ = 0;
    std::uint32_t downloadsStarted_ = 0;
    enum class LoadPhase { idle, provisional, committed };
    LoadPhase loadPhase_ = LoadPhase::idle;
    std::string lastAddress_;
    bool closed_ = false;
    bool lastLoading_ = false;
    bool lastCanGoBack_ = false;
    bool lastCanGoForward_ = false;
};

}  // namespace pellora
