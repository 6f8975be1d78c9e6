/*
 * Builds and drives one Engine window. create makes the instance and observes language changes
 * weakly. ensureWindow lazily creates the native window, the title-bar connection button and the
 * web view. loadConnection rebinds the context and rebuilds the web view with its bridges, and the
 * show methods switch the content between splash, Engine page and recovery view. teardownWebView
 * and windowWillClose detach timers, delegates and bridges, after which closed_ makes the
 * operations no-ops. The owner is reached through a weak pointer for placement, the connections
 * panel and tracking of the active window.
 */
#include "windows/MainWindow.h"

#include <algorithm>
#include <filesystem>

#include "base/Log.h"
#include "base/Strings.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "base/Weak.h"
#include "engine/EngineManager.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"
#include "windows/OriginRules.h"

namespace pellora {

using namespace std::chrono_literals;

namespace {

// Load timeout for both the splash file and Engine requests.
constexpr double kRequestTimeoutSeconds = 60;
constexpr const char* kContextMenuBlocker =
    "addEventListener('contextmenu', event => event.preventDefault(), true);";
constexpr const char* kInlineSplash =
    "<body style='background:#fafafa;color:#6b7078;font:14px -apple-system;display:flex;"
    "align-items:center;justify-content:center;height:100vh;margin:0'>Starting Pellora\u2026</body>";

// The title-bar tint of a remote connection; the neutral white for one without a colour.
Color tint(const std::optional<EngineConnectionColor>& color) {
    // Matches the untinted window background.
    if (!color) return Color::white(0.98);
    return titlebarTint(*color);
}

std::string makeBrowserWindowID() {
    std::string id = makeUuidString();
    // Example: "ab-cd" becomes "mac_ab_cd".
    std::replace(id.begin(), id.end(), '-', '_');
    return "mac_" + id;
}

// The local Engine yields nullopt, so two local bindings compare equal.
std::optional<std::string> connectionID(const std::optional<EngineConnection>& connection) {
    if (!connection) return std::nullopt;
    return connection->id;
}

}  // namespace

// --- Creation --------------------------------------------------------------------------------

MainWindow::MainWindow(const MainWindowEnvironment& environment, bool compact)
    : compact(compact),
      startupSnapshot(makeSnapshot(StartupPresentation::starting(StartupPresentation::Mode::normal), desktopLanguage())),
      browserWindowID(makeBrowserWindowID()),
      environment_(environment) {}

std::shared_ptr<MainWindow> MainWindow::create(const MainWindowEnvironment& environment, bool compact) {
    // The constructor is private, so the instance is made with new.
    std::shared_ptr<MainWindow> window(new MainWindow(environment, compact));
    // weakClosure keeps the notification from holding the window alive. The observation lives as
    // long as the window does.
    window->languageObservation_ = NotificationCenter::defaultCenter().observe(
        std::string(kLanguageDidChangeNotification),
        weakClosure(window, [](MainWindow& self) { self.connectionLanguageChanged(); }));
    return window;
}

MainWindow::~MainWindow() {
    // The attempt holds this window weakly; without the window it has nothing to finish.
    if (recoveryTask) recoveryTask->cancel();
}

// --- Window and title bar --------------------------------------------------------------------

void MainWindow::ensureWindow() {
    if (window) return;
    WindowOptions options;
    // Compact windows are 460 by 720 with a minimum of 360 by 480; others are 1200 by 800.
    options.contentSize = compact ? Size{460, 720} : Size{1200, 800};
    if (compact) options.minSize = Size{360, 480};
    options.title = "Pellora";
    options.background = Color::white(0.98);
    window = environment_.application.createWindow(options);
    window->setDelegate(weak_from_this());

    auto ownerRef = owner.lock();
    auto current = ownerRef ? ownerRef->currentWindow() : nullptr;
    // Cascades 22 points right and down from another open window; otherwise the window is centred.
    if (current && current.get() != this && current->window) {
        Point origin = current->window->frameOrigin();
        window->setFrameOrigin(Point{origin.x + 22, origin.y - 22});
    } else {
        window->center();
    }

    ButtonStyle style;
    style.font = Font{12, FontWeight::regular};
    style.bezel = ButtonBezel::roundRectOnHover;
    style.fixedSize = Size{210, 24};
    connectionButton = environment_.application.views().makeButton(
        localizedText(TextTable::connection, 1), style);
    // The button holds the window weakly through weakClosure.
    connectionButton->setAction(weakClosure(weak_from_this(), [](MainWindow& self) { self.showConnections(); }));
    connectionButton->setAccessibilityLabel(localizedText(TextTable::connection, 0));
    window->setTitlebarAccessory(connectionButton);

    refreshTitleBar();
    buildWebView();
}

std::string MainWindow::connectionName() const {
    const auto& connection = engineContext.connection();
    // Without a connection, the local name is the same localized text the button starts with.
    return connection ? connection->name : localizedText(TextTable::connection, 1);
}

void MainWindow::refreshTitleBar() {
    if (!window) return;
    std::string name = connectionName();
    window->setTitle("Pellora - " + name);
    if (connectionButton) {
        connectionButton->setTitle(name + " \u25BE");
        connectionButton->setToolTip(name);
    }
    const auto& connection = engineContext.connection();
    // Only a remote connection gets a transparent title bar, so its tint shows.
    window->setTitlebarAppearsTransparent(connection.has_value());
    window->setBackgroundColor(connection ? tint(connection->color) : Color::white(0.98));
}

// --- Binding and the web view ----------------------------------------------------------------

void MainWindow::loadConnection(const std::optional<EngineConnection>& connection,
                                const std::string& url, bool browserEnabledValue, bool forceMarker) {
    std::string target = connection ? connection->origin : url;
    bool sameConnection = connectionID(engineContext.connection()) == connectionID(connection);
    // The recovery failure flags reset only when the connection or its target changes; reloading
    // the same one keeps them.
    if (!sameConnection || engineURL != target) {
        recoveryIncompatible = false;
        recoverySecureConnectionFailure = false;
    }
    engineContext.rebind(connection);
    engineURL = target;
    browserEnabled = browserEnabledValue;
    // The local Engine always expects the client marker; a remote one only when forced.
    expectsClientMarker = forceMarker || !connection.has_value();
    hasEnginePage = false;
    // Without a native window, or once closed, only the state changes; the next ensureWindow
    // builds the view from it.
    if (window && !closed_) {
        // A view that has shown nothing, or nothing but the splash, hands its web process on
        // (the factory may have started one for it ahead of time), so the Engine page does
        // not wait for a new one.
        auto previous = webView && (!webView->url() || isSplashFileURL(webView->url())) ? webView : nullptr;
        // The previous view, if kept, stays alive through its own reference after teardown resets
        // webView.
        teardownWebView();
        // Also removes a browser host view left above the web view.
        window->contentView().removeAllSubviews();
        buildWebView(std::move(previous));
        refreshTitleBar();
    }
}

void MainWindow::applyConnectionUpdate(const EngineConnection& connection) {
    const auto& current = engineContext.connection();
    if (!current || current->id != connection.id || current->origin != connection.origin) return;
    engineContext.update(connection);
    refreshTitleBar();
}

void MainWindow::buildWebView(std::shared_ptr<WebView> sharesProcessWith) {
    const auto& bridges = environment_.bridges;
    bool local = !engineContext.connection().has_value();
    PageBridgeRequest pageRequest{engineManager, engineURL, local, compact};

    WebViewConfiguration configuration;
    configuration.elementFullscreenEnabled = true;
    configuration.sharesProcessWith = std::move(sharesProcessWith);
    // Script order: page bridge, then the context-menu blocker, then the browser bridge.
    if (bridges.pageBridgeScript) configuration.userScripts.push_back(bridges.pageBridgeScript(pageRequest));
    configuration.userScripts.push_back(
        UserScript{kContextMenuBlocker, false, std::string("PelloraShellContextMenu")});
    if (browserEnabled && bridges.browserBridgeScript)
        configuration.userScripts.push_back(bridges.browserBridgeScript(browserWindowID));

    auto view = environment_.webViews.makeWebView(configuration);
    auto manager = engineManager.lock();
    // The page bridge is made only while the Engine manager still exists.
    if (manager && bridges.makePageBridge) bridgeHandler = bridges.makePageBridge(*view, pageRequest);
    view->setDelegate(weak_from_this());
    window->contentView().addSubview(view);

    if (browserEnabled && bridges.makeBrowserBridge) {
        std::optional<std::filesystem::path> installDir = manager ? manager->installDir() : std::nullopt;
        browserBridgeHandler = bridges.makeBrowserBridge(
            view, BrowserBridgeRequest{browserWindowID, engineURL, connectionID(engineContext.connection()),
                                        std::move(installDir)});
        // Above the web view, so the page's surfaces show over the page.
        if (auto host = browserBridgeHandler ? browserBridgeHandler->hostView() : nullptr)
            window->contentView().addSubview(std::move(host));
    }
    webView = view;
}

void MainWindow::teardownWebView() {
    // Timers and the tracked navigation are cleared so late callbacks of the old view find nothing
    // to act on.
    recoveryTimer.invalidate();
    navigationTimer.invalidate();
    currentNavigation = 0;
    removeRecoveryView();
    splashVisible = splashReady = false;
    if (browserBridgeHandler) {
        browserBridgeHandler->invalidate();
        if (auto host = browserBridgeHandler->hostView()) host->removeFromSuperview();
        browserBridgeHandler.reset();
    }
    if (webView) {
        webView->stopLoading();
        // Delegate and message handlers are detached before the bridges are invalidated, so the
        // dying view reports nothing more to this window.
        webView->setDelegate({});
        webView->removeAllScriptMessageHandlers();
    }
    if (bridgeHandler) {
        bridgeHandler->invalidate();
        bridgeHandler.reset();
    }
    if (webView) {
        webView->removeFromSuperview();
        webView.reset();
    }
}

// --- Showing ---------------------------------------------------------------------------------

void MainWindow::showWindow() {
    if (closed_) return;
    ensureWindow();
    window->makeKeyAndOrderFrontRegardless();
    setSurfacesVisible(true);
}

void MainWindow::setSurfacesVisible(bool visible) {
    if (browserBridgeHandler) browserBridgeHandler->setAllSurfacesVisible(visible);
}

void MainWindow::showSplash() {
    if (closed_) return;
    recoveryTimer.invalidate();
    ensureWindow();
    // A splash already shown is not reloaded.
    if (splashVisible) return;
    splashVisible = true;
    splashReady = false;
    hasEnginePage = false;
    removeRecoveryView();
    webView->setHidden(false);
    connectionButton->setHidden(true);
    setSurfacesVisible(false);
    // Uses the bundled splash page if present, otherwise the inline HTML.
    if (auto splash = environment_.bundle.resourcePath("splash", "html")) {
        webView->loadFileURL(splash->string(), kRequestTimeoutSeconds);
    } else {
        logLine("[shell] splash.html missing from bundle; using inline fallback");
        webView->loadHTMLString(kInlineSplash, std::nullopt);
    }
}

void MainWindow::pushStartupSnapshot() {
    // Sends only once the splash is both visible and ready.
    if (!splashVisible || !splashReady || !webView) return;
    auto json = startupSnapshot.encoded();
    if (!json) return;  // an unencodable snapshot sends nothing
    webView->evaluateJavaScript("window.setStartup(" + *json + ");", nullptr);
}

void MainWindow::showEnginePage(const std::string& url) {
    if (closed_) return;
    splashVisible = splashReady = false;
    // A new URL rebinds the same connection, which rebuilds the web view.
    if (engineURL != url) loadConnection(engineContext.connection(), url, browserEnabled, false);
    ensureWindow();
    // Set again because loadConnection stores a remote connection's origin, not the URL asked for.
    engineURL = url;
    connectionButton->setHidden(false);
    // Before any Engine page is accepted, the recovery view is shown in its connecting state while
    // the page loads.
    if (hasEnginePage) {
        removeRecoveryView();
        webView->setHidden(false);
    } else {
        showRecovery(false, false, true);
    }
    if (browserBridgeHandler) browserBridgeHandler->setAllowedOrigin(url);
    loadEngineURL(compact ? appendingPathComponent(url, "compact-chat") : url);
}

void MainWindow::loadEngineURL(const std::string& url) {
    if (!webView) return;
    URLRequest request;
    request.url = url;
    request.timeoutSeconds = kRequestTimeoutSeconds;
    request.headers["X-Pellora-Desktop-Navigation"] = "1";
    webView->loadRequest(request);
}

void MainWindow::removeRecoveryView() {
    if (!recoveryView) return;
    recoveryView->removeFromSuperview();
    recoveryView.reset();
    recoveryRetryButton.reset();
}

bool MainWindow::isSplashFileURL(const std::optional<std::string>& url) {
    if (!url) return false;
    auto parsed = Url::parse(*url);
    // The scheme is compared case-insensitively; the last path component must be exactly
    // "splash.html".
    return parsed && asciiLowercase(parsed->scheme) == "file" && parsed->lastPathComponent() == "splash.html";
}

bool MainWindow::isEngineOriginURL(const std::optional<std::string>& url) const {
    return url && sameOrigin(*url, engineURL);
}

void MainWindow::updateSurfaceVisibility() {
    std::optional<std::string> current = webView ? webView->url() : std::nullopt;
    // Surfaces show only for a visible window that is not minimised, with the page on the Engine's
    // origin; a URL without an origin key hides them.
    bool visible = window && window->isVisible() && !window->isMiniaturized() && current &&
                   originKey(*current) && originKey(*current) == originKey(engineURL);
    setSurfacesVisible(visible);
}

// --- Reload and language ----------------------------------------------------------------------

bool MainWindow::canReloadEnginePage() const {
    return hasEnginePage && webView && !recoveryView && !splashVisible;
}

void MainWindow::reloadEnginePage(bool fromKeyEquivalent) {
    if (closed_ || !canReloadEnginePage()) return;
    // A key press meant for the native browser must not reload the Engine page.
    if (fromKeyEquivalent && browserBridgeHandler) {
        auto host = browserBridgeHandler->hostView();
        if (host && window->firstResponderIsInside(*host)) return;
    }
    auto current = webView->url();
    // Reloads the current page while it stays on the Engine origin; otherwise reloads the Engine
    // start URL.
    if (isEngineOriginURL(current)) {
        loadEngineURL(*current);
    } else {
        loadEngineURL(compact ? appendingPathComponent(engineURL, "compact-chat") : engineURL);
    }
}

void MainWindow::connectionLanguageChanged() {
    if (closed_) return;
    refreshTitleBar();
    if (connectionButton) connectionButton->setAccessibilityLabel(localizedText(TextTable::connection, 0));
    // A startup failure keeps its explanation: its title is put into words again, its message
    // is the failure's own description.
    if (recoveryView) presentRecovery(recoveryIncompatible, recoverySecureConnectionFailure, recoveryConnecting);
}

void MainWindow::showConnections() {
    // Does nothing once the owner is gone.
    if (auto ownerRef = owner.lock()) ownerRef->showConnectionsPanel(shared_from_this());
}

// --- Window delegate ---------------------------------------------------------------------------

void MainWindow::windowDidBecomeKey() {
    if (auto ownerRef = owner.lock()) ownerRef->setLastActiveWindow(shared_from_this());
    // Becoming key retries on its own only for the plain unreachable state, not while connecting
    // nor for incompatible or secure-connection failures.
    if (recoveryView && !recoveryConnecting && !recoveryIncompatible && !recoverySecureConnectionFailure)
        attemptRecovery();
}

void MainWindow::windowWillClose() {
    // Guards against a second close.
    if (closed_) return;
    closed_ = true;
    // The recovery attempt is cancelled before teardown, so it cannot act on a window being taken
    // apart.
    if (recoveryTask) {
        recoveryTask->cancel();
        recoveryTask.reset();
    }
    teardownWebView();
    // The owner is told last, after the window has released its view and bridges.
    if (auto ownerRef = owner.lock()) ownerRef->windowDidClose(shared_from_this());
}

// Browser surfaces stay hidden while the window is minimised.
void MainWindow::windowDidMiniaturize() { setSurfacesVisible(false); }

void MainWindow::windowDidDeminiaturize() { setSurfacesVisible(true); }

}  // namespace pellora
