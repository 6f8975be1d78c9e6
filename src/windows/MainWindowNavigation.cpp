// MainWindow: navigation tracking, policies, the marker check and recovery.
#include <algorithm>
#include <sstream>
#include <vector>

#include "base/Log.h"
#include "base/Strings.h"
#include "base/Url.h"
#include "base/Weak.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"
#include "windows/EngineDownloadRules.h"
#include "windows/MainWindow.h"
#include "windows/OriginRules.h"

namespace pellora {

using namespace std::chrono_literals;

namespace {

// How long a tracked navigation may run before navigationTimedOut. Only a splash finish, a
// navigation failure, a current marker check result or a newer navigation's timer stops it.
constexpr Duration kNavigationTimeLimit = 30s;

// `line` cut to at most `limit` bytes at a character boundary, marked when cut.
std::string shortened(std::string line, std::size_t limit) {
    if (line.size() <= limit) return line;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut never splits a character. With
    // limit 5 and a two-byte character at bytes 4 and 5, the first 4 bytes are kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    // The ellipsis is appended after the kept bytes, so a cut line can run three bytes past limit.
    return line.substr(0, end) + "\u2026";
}

// What the recovery view shows of a startup failure's message. The installer's progress
// lines were for the splash, not for a person; a long output keeps its first line (what
// failed) and its last lines (why), so that the view stays the size of a window.
std::string recoveryMessageExcerpt(const std::string& message) {
    constexpr std::size_t kTailLines = 6;
    constexpr std::size_t kLineLimit = 240;
    std::vector<std::string> lines;
    std::istringstream stream(message);
    for (std::string line; std::getline(stream, line);) {
        // Drops a progress marker and everything after it on that line, keeping any text before
        // it. A line holding only a marker becomes empty and is skipped.
        if (auto progress = line.find("PELLORA_PROGRESS_V1:"); progress != std::string::npos) line.erase(progress);
        auto kept = std::string(trimmedWhitespace(line));
        if (!kept.empty()) lines.push_back(shortened(std::move(kept), kLineLimit));
    }
    if (lines.size() > kTailLines + 1) {
        lines.erase(lines.begin() + 1, lines.end() - kTailLines);
        lines.insert(lines.begin() + 1, "\u2026");
    }
    std::string excerpt;
    // Joins the kept lines with newlines, with no newline before the first line or after the last.
    for (const auto& line : lines) excerpt += (excerpt.empty() ? "" : "\n") + line;
    return excerpt;
}

// The page fails the check when it contains an element matching either selector. Otherwise, when
// expectsClientMarker is set, it passes only if the root element's data-pellora-client is "1";
// when the flag is not set, it passes. The flag is spliced into the script as a JavaScript
// literal.
std::string markerCheckScript(bool expectsClientMarker) {
    return std::string("(() => { if (document.querySelector('[data-pellora-recovery], "
                       ".commands [data-cmd=\"pellora start\"]')) return false; if (") +
           (expectsClientMarker ? "true" : "false") +
           ") { return document.documentElement.getAttribute('data-pellora-client') === '1'; } "
           "return true; })()";
}

}  // namespace

// --- Navigation tracking -----------------------------------------------------------------

bool MainWindow::isTrackedNavigation(NavigationId navigation) const {
    // Zero means no navigation is tracked. Callbacks for a superseded navigation, or ones arriving
    // after a timeout has cleared currentNavigation, are ignored.
    return navigation != 0 && navigation == currentNavigation;
}

void MainWindow::didStartProvisionalNavigation(NavigationId navigation) {
    currentNavigation = navigation;
    // Bumping the revision makes any timer or marker check armed for an earlier navigation drop
    // its result when it runs.
    navigationRevision += 1;
    std::weak_ptr<MainWindow> weakWindow = weak_from_this();
    std::weak_ptr<WebView> weakView = webView;
    std::int64_t revision = navigationRevision;
    // Assigning replaces the previous navigation's timer. The closure times out only if the window
    // still shows the same web view and neither the revision nor the current navigation has moved
    // on.
    navigationTimer = EventLoop::main().startTimer(kNavigationTimeLimit, false,
        [weakWindow, weakView, revision, navigation] {
            auto strong = weakWindow.lock();
            auto view = weakView.lock();
            if (!strong || !view || view != strong->webView) return;
            if (strong->navigationRevision != revision || strong->currentNavigation != navigation) return;
            strong->navigationTimedOut();
        });
    setSurfacesVisible(false);
}

void MainWindow::navigationTimedOut() {
    // The revision is moved and the current navigation cleared before stopping. This makes the
    // stopped load's own failure callback, and any marker check still in flight, be ignored, so
    // neither acts a second time.
    navigationRevision += 1;
    currentNavigation = 0;
    webView->stopLoading();
    // No error is passed, so a timeout is never treated as a secure connection failure.
    engineInterrupted(std::nullopt);
}

void MainWindow::didCommitNavigation(NavigationId navigation) {
    if (!isTrackedNavigation(navigation)) return;
    // A committed document replaces the previous one, so the browser bridge drops that document's
    // state.
    if (browserBridgeHandler) browserBridgeHandler->resetDocumentState();
}

void MainWindow::didFinishNavigation(NavigationId navigation) {
    if (!isTrackedNavigation(navigation) || !webView) return;
    auto url = webView->url();
    // A splash finish ends the time limit at once. The engine page instead keeps its timer running
    // until the marker check answers.
    if (splashVisible && isSplashFileURL(url)) {
        navigationTimer.invalidate();
        splashReady = true;
        pushStartupSnapshot();
        return;
    }
    // The timer is not cancelled here, so a marker check that never yields a current result still
    // ends in a timeout.
    if (isEngineOriginURL(url)) verifyClientMarker();
    // Any other origin (the inline splash included) leaves the timer to end it.
}

void MainWindow::didFailNavigation(NavigationId navigation, const WebError& error) {
    if (!isTrackedNavigation(navigation)) return;
    navigationTimer.invalidate();
    // A real error goes to engineInterrupted. An ignorable one keeps what is on screen when there
    // is an engine page or splash to show, and otherwise falls back to the recovery view.
    if (!isIgnorableNavigationError(error)) {
        engineInterrupted(error);
    } else if (hasEnginePage || splashVisible) {
        updateSurfaceVisibility();
    } else {
        showRecovery(false, false, false);
    }
}

void MainWindow::didFailProvisionalNavigation(NavigationId navigation, const WebError& error) {
    // Provisional and committed failures take the same path.
    didFailNavigation(navigation, error);
}

void MainWindow::webContentProcessDidTerminate() {
    if (closed_) return;
    if (browserBridgeHandler) browserBridgeHandler->resetDocumentState();
    // The content process is gone, so there is no page to send an event to; the window goes
    // straight to recovery instead of through engineInterrupted.
    hasEnginePage = false;
    showRecovery(false, false, false);
}

// --- Marker check ------------------------------------------------------------------------

void MainWindow::verifyClientMarker() {
    std::weak_ptr<MainWindow> weakWindow = weak_from_this();
    std::weak_ptr<WebView> weakView = webView;
    // Both revisions are captured so that a result arriving after the engine context changed, or
    // after a new navigation began, is dropped.
    std::string contextRevision = engineContext.revision();
    std::int64_t revision = navigationRevision;
    webView->evaluateJavaScript(markerCheckScript(expectsClientMarker),
        [weakWindow, weakView, contextRevision, revision](ScriptResult result) {
            auto strong = weakWindow.lock();
            auto view = weakView.lock();
            if (!strong || !view || view != strong->webView) return;
            if (strong->engineContext.revision() != contextRevision || strong->navigationRevision != revision)
                return;
            // Only a current result cancels the navigation timer.
            strong->navigationTimer.invalidate();
            // Passes only on a boolean true. A script error, a missing value or a value of any
            // other type counts as a failed check.
            bool accepted = !result.error && result.value && result.value->is_boolean() &&
                            result.value->get<bool>();
            if (!accepted) {
                // On a failed check the page is not accepted, so the recovery view replaces it.
                strong->hasEnginePage = false;
                strong->showRecovery(false, false, false);
                return;
            }
            strong->hasEnginePage = true;
            // On acceptance, the sticky recovery flags and the failure count are cleared. A later
            // recovery then starts again with automatic retries and the shortest delay.
            strong->recoveryIncompatible = false;
            strong->recoverySecureConnectionFailure = false;
            strong->recoveryFailures = 0;
            strong->recoveryTimer.invalidate();
            strong->webView->setHidden(false);
            strong->removeRecoveryView();
            strong->updateSurfaceVisibility();
        });
}

// --- Policies ----------------------------------------------------------------------------

NavigationActionPolicy MainWindow::decidePolicyForNavigationAction(const NavigationAction& action) {
    // Subframe navigations, navigations without a target frame and those without a URL are allowed
    // without checks.
    if (!action.hasTargetFrame || !action.targetIsMainFrame || !action.url) return NavigationActionPolicy::allow;
    const std::string& target = *action.url;
    // While the splash is shown there is no current page to compare against, so any history
    // navigation is blocked.
    std::optional<std::string> current = splashVisible || !webView ? std::nullopt : webView->url();
    if (action.type == NavigationType::backForward) {
        // Back and forward are allowed only from one engine origin page to another.
        if (current && isEngineOriginURL(target) && isEngineOriginURL(current)) return NavigationActionPolicy::allow;
        logLine("[shell] blocked history navigation involving a Shell page");
        return NavigationActionPolicy::cancel;
    }
    auto parsed = Url::parse(target);
    bool about = parsed && asciiLowercase(parsed->scheme) == "about";
    // Engine origin pages, about: URLs and the splash file load in the window; anything else is
    // cancelled.
    if (isEngineOriginURL(target) || about || isSplashFileURL(target)) return NavigationActionPolicy::allow;
    // Only a clicked link is handed to the page bridge to open outside. Other navigations
    // elsewhere, such as script redirects, are just cancelled.
    if (action.type == NavigationType::linkActivated && bridgeHandler) bridgeHandler->openExternal(target, action.userGesture);
    return NavigationActionPolicy::cancel;
}

NavigationResponsePolicy MainWindow::decidePolicyForNavigationResponse(const NavigationResponse& response) {
    if (response.isMainFrame && response.httpStatus && isEngineOriginURL(response.url)) {
        // A main-frame engine response with status 500 or higher, or with the recovery header set
        // to "1", becomes an interruption instead of being shown. A 503 takes this path; a 404
        // does not.
        if (*response.httpStatus > 499 || response.header("x-pellora-recovery") == std::optional<std::string>("1")) {
            engineInterrupted(std::nullopt);
            return NavigationResponsePolicy::cancel;
        }
    }
    // Every other response goes through the download rules, which may also return a failure
    // message to show.
    const auto decision = EngineDownloadRules::decide(response, engineURL);
    if (decision.failure) showDownloadFailure(*decision.failure);
    if (decision.policy == NavigationResponsePolicy::download) updateSurfaceVisibility();
    return decision.policy;
}

void MainWindow::createWebViewRequested(const NavigationAction& action) {
    if (!action.url) return;
    // A new-window request for an engine download loads in this window's own web view, so its
    // response reaches the download rules. Any other target is opened outside.
    if (EngineDownloadRules::isEngineDownloadURL(*action.url, engineURL)) {
        if (webView) webView->loadRequest(URLRequest{*action.url, 60, {}});
        return;
    }
    if (bridgeHandler) bridgeHandler->openExternal(*action.url, action.userGesture);
}

// --- Interruption and recovery -----------------------------------------------------------

void MainWindow::engineInterrupted(const std::optional<WebError>& error) {
    // Only a passed error that is a secure connection failure counts; a timeout or an error-status
    // response passes no error.
    bool secure = error && isSecureConnectionFailure(*error);
    // With an engine page loaded, the page is told through a 'pellora:engine-interrupted' event
    // and no recovery view is shown.
    if (hasEnginePage && webView) {
        // The reason is spliced into the script as a JavaScript literal: either the quoted string
        // 'secureConnection' or null.
        std::string reason = secure ? "'secureConnection'" : "null";
        webView->evaluateJavaScript(
            "window.dispatchEvent(new CustomEvent('pellora:engine-interrupted', {detail:{reason:" + reason + "}}));",
            nullptr);
        updateSurfaceVisibility();
        return;
    }
    showRecovery(false, secure, false);
}

std::string MainWindow::recoveryText(const std::string& key) const {
    // A key with no text for the desktop language falls back to one fixed connection text.
    if (auto text = environment_.recoveryTexts.lookup(key, desktopLanguage())) return *text;
    return localizedText(TextTable::connection, 15);
}

void MainWindow::showRecovery(bool incompatible, bool secureFailure, bool connecting) {
    // Clears any startup failure so the view shows the generic texts chosen by the flags.
    recoveryStartupFailure.reset();
    presentRecovery(incompatible, secureFailure, connecting);
}

void MainWindow::showStartupFailure(TextKey title, const std::string& message) {
    // Keeps the title and the full message; buildRecoveryContent shows only an excerpt of the
    // message, in place of the generic texts.
    recoveryStartupFailure = StartupFailure{title, message};
    presentRecovery(false, false, false);
}

void MainWindow::presentRecovery(bool incompatible, bool secureFailure, bool connecting) {
    // A closed window never shows recovery.
    if (closed_) return;
    splashVisible = splashReady = false;
    ensureWindow();
    // The incompatible and secure-failure flags are sticky: once set, they survive later calls
    // until an accepted marker check clears them. The connecting flag is replaced on every call.
    recoveryIncompatible = incompatible || recoveryIncompatible;
    recoverySecureConnectionFailure = secureFailure || recoverySecureConnectionFailure;
    recoveryConnecting = connecting;
    connectionButton->setHidden(false);
    setSurfacesVisible(false);
    webView->setHidden(true);
    if (recoveryView) recoveryView->removeFromSuperview();

    // Forgotten before rebuilding, since only the non-connecting content sets recoveryRetryButton
    // again.
    recoveryRetryButton.reset();
    auto container = environment_.application.views().makeContainer(Color::white(0.98));
    container->addSubview(buildRecoveryContent());
    window->contentView().addSubview(container);
    recoveryView = container;
    // While connecting, no automatic retry is scheduled.
    if (recoveryConnecting) {
        recoveryTimer.invalidate();
    } else {
        scheduleRecoveryRetry();
    }
}

std::shared_ptr<View> MainWindow::buildRecoveryContent() {
    auto& views = environment_.application.views();
    auto stack = views.makeVerticalStack(StackLayout{440, 24, 16});
    auto brand = views.makeLabel("Pellora", LabelStyle{Font{14, FontWeight::semibold}});
    stack->addArrangedSubview(brand);
    stack->setCustomSpacing(32, *brand);

    if (recoveryConnecting) {
        stack->addArrangedSubview(views.makeSpinner(24));
        auto presentation = StartupPresentation::starting(engineContext.connection() ? StartupPresentation::Mode::remote
                                                                                     : StartupPresentation::Mode::normal);
        stack->addArrangedSubview(views.makeLabel(makeSnapshot(presentation, desktopLanguage()).heading,
                                                  LabelStyle{Font{24, FontWeight::semibold}, true, true}));
        return stack;
    }

    // The first matching reason wins: incompatible, then secure connection failure, then the
    // remote or local engine.
    std::string messageKey = recoveryIncompatible             ? "incompat"
                             : recoverySecureConnectionFailure ? "secureConnection"
                             : engineContext.connection()      ? "remote"
                                                               : "local";
    // A startup failure replaces both the generic title and the reason text, with its message cut
    // down by recoveryMessageExcerpt.
    const std::string title = recoveryStartupFailure ? localizedText(recoveryStartupFailure->title) : recoveryText("title");
    const std::string message =
        recoveryStartupFailure ? recoveryMessageExcerpt(recoveryStartupFailure->message) : recoveryText(messageKey);
    stack->addArrangedSubview(views.makeSymbolImage("wifi.slash", 24));
    stack->addArrangedSubview(views.makeLabel(title, LabelStyle{Font{24, FontWeight::semibold}, true, true}));
    stack->addArrangedSubview(views.makeLabel(message, LabelStyle{Font{14, FontWeight::regular}, true, true, true}));
    ButtonStyle buttonStyle;
    buttonStyle.font = Font{14, FontWeight::medium};
    buttonStyle.bezel = ButtonBezel::rounded;
    buttonStyle.minHeight = 36;
    auto button = views.makeButton(recoveryText("retry"), buttonStyle);
    button->setAccessibilityLabel(recoveryText("retry"));
    // Reaches the window through a weak reference taken from weak_from_this.
    button->setAction(weakClosure(weak_from_this(), [](MainWindow& self) { self.retryConnection(); }));
    stack->addArrangedSubview(button);
    // Kept so that attemptRecovery and finishRecoveryAttempt can disable and relabel it while an
    // attempt runs.
    recoveryRetryButton = button;
    return stack;
}

Duration MainWindow::recoveryRetryDelay(std::int64_t failures) {
    // Doubles from 4 seconds up to a cap of 30: 0 failures give 4s, 1 gives 8s, 2 gives 16s, and 3
    // or more give 32s, which is cut to 30s. Capping the exponent also bounds the shift.
    std::int64_t exponent = std::min<std::int64_t>(failures, 3);
    std::int64_t seconds = std::min<std::int64_t>(4LL << exponent, 30);
    return std::chrono::seconds(seconds);
}

void MainWindow::scheduleRecoveryRetry() {
    recoveryTimer.invalidate();
    // No automatic retry runs without a recovery view, while connecting, while an attempt is
    // running, or after an incompatible engine or a secure connection failure.
    if (!recoveryView || recoveryConnecting || recoveryIncompatible || recoverySecureConnectionFailure ||
        recoveryTask)
        return;
    recoveryTimer = EventLoop::main().startTimer(
        recoveryRetryDelay(recoveryFailures), false,
        weakClosure(weak_from_this(), [](MainWindow& self) { self.recoveryTimerFired(); }));
}

void MainWindow::recoveryTimerFired() {
    // A hidden or minimized window does not retry. It waits another delay of the same length,
    // because the failure count does not grow.
    if (window && window->isVisible() && !window->isMiniaturized()) {
        attemptRecovery();
    } else {
        scheduleRecoveryRetry();
    }
}

void MainWindow::attemptRecovery() {
    if (closed_ || recoveryTask) return;
    recoveryTimer.invalidate();
    // Counted before the attempt, so the next delay grows even when the attempt ends without an
    // error.
    recoveryFailures += 1;
    if (recoveryRetryButton) {
        recoveryRetryButton->setEnabled(false);
        recoveryRetryButton->setTitle(recoveryText("retrying"));
    }
    // Holding the task blocks a second attempt and any automatic scheduling until
    // finishRecoveryAttempt clears it.
    recoveryTask = spawn(runRecoveryAttempt(weak_from_this()));
}

// Holds neither the window nor its owner while the owner works: a window closed meanwhile
// goes at once (closing cancels the attempt), and the owner cancels the attempts waiting on
// it when it goes. A failed attempt ends like any other, so the view does not stay on
// "Reconnecting".
Task<void> MainWindow::runRecoveryAttempt(std::weak_ptr<MainWindow> weakWindow) {
    std::optional<Task<void>> recovery;
    if (auto strong = weakWindow.lock()) {
        // Without a live window or owner there is nothing to await, and the attempt finishes at
        // once.
        if (auto ownerRef = strong->owner.lock()) recovery.emplace(ownerRef->recoverWindow(weakWindow));
    }
    if (recovery) {
        try {
            co_await std::move(*recovery);
        } catch (const CancelledError&) {
            // Cancellation is rethrown and ends the attempt without re-arming. Any other failure
            // is only logged, so the attempt still finishes below.
            throw;
        } catch (...) {
            logLine("[shell] window recovery failed: " + describeCurrentException());
        }
    }
    // A closed window cancelled this attempt; it has nothing left to re-arm.
    if (co_await isCancelled()) co_return;
    if (auto strong = weakWindow.lock()) strong->finishRecoveryAttempt();
}

void MainWindow::finishRecoveryAttempt() {
    // Cleared first, since scheduleRecoveryRetry does nothing while a task is held.
    recoveryTask.reset();
    if (recoveryRetryButton) {
        recoveryRetryButton->setEnabled(true);
        recoveryRetryButton->setTitle(recoveryText("retry"));
    }
    scheduleRecoveryRetry();
}

}  // namespace pellora
