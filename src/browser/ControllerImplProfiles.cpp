// Profiles, tabs, browser creation and the session file of a controller.
#include <algorithm>
#include <cmath>

#include "base/Files.h"
#include "base/Log.h"
#include "base/Sha256.h"
#include "base/Strings.h"
#include "base/Uuid.h"
#include "browser/BrowserClient.h"
#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/BrowserRuntime.h"
#include "browser/ControllerImpl.h"
#include "browser/CookieManagerReadyCallback.h"
#include "browser/NavigationState.h"
#include "browser/SessionFile.h"

namespace pellora {

namespace {

// The longest profile scope, in UTF-16 code units as measured by utf16Length.
constexpr std::size_t kMaxProfileScopeLength = 4096;
// The preference that profileBecameReady turns off for every profile.
constexpr const char* kFormSuggestionsPreference = "autofill.profile_enabled";

std::string newTabId() {
    // Ids are "native_" followed by a lowercased UUID whose hyphens become underscores.
    std::string id = "native_" + asciiLowercase(makeUuidString());
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

// True only for an explicit boolean false; a missing or non-boolean preference does not count as
// disabled.
bool isDisabledFlag(const std::optional<Json>& value) { return value && value->is_boolean() && !value->get<bool>(); }

}  // namespace

Json ControllerImpl::createTab(const BrowserRequest& request) {
    // The profile comes first so the tab belongs to the requested scope; a missing scope falls
    // back to "anonymous".
    if (auto error = activateProfile(request.stringArg("profileScope", "anonymous"))) return browserFailure(*error);
    const auto url = request.stringArg("url", "about:blank");
    if (!passesBrowserUrlRule(url)) return browserFailure("invalid_url");
    // A scratch record receives the popup proof; with no agentPopup argument its popup fields keep
    // their defaults and are copied as they are.
    TabRecord proof;
    if (auto agentPopup = request.args.find("agentPopup"); agentPopup != request.args.end())
        if (auto error = checkAgentPopupProof(*agentPopup, url, proof)) return browserFailure(*error);
    const std::string tabId = newTabId();
    TabRecord& tab = getOrCreateTab(tabId);
    tab.popupParentTabId = std::move(proof.popupParentTabId);
    tab.popupActionId = std::move(proof.popupActionId);
    tab.popupControlId = std::move(proof.popupControlId);
    tab.popupGrantEpoch = proof.popupGrantEpoch;
    tab.popupExpiresAt = proof.popupExpiresAt;
    tab.requestedUrl = url;
    tab.currentUrl = url;
    // Saved at once, so the new tab is in the session file before any browser exists.
    saveSession();
    return browserSuccess(Json{{"tabId", tabId}});
}

std::optional<std::string> ControllerImpl::activateProfile(const std::string& requestedScope) {
    const std::string scope = requestedScope.empty() ? "anonymous" : requestedScope;
    if (utf16Length(scope) > kMaxProfileScopeLength) return "invalid_profile_scope";
    // Asking for the active scope again changes nothing, but it still reports a profile whose form
    // suggestions could not be turned off.
    if (activeProfileScope == scope) {
        if (formSuggestionsUnavailable) return "profile_form_suggestions_unavailable";
        return std::nullopt;
    }

    // The old callback is detached first, so a late ready signal from the old profile cannot act
    // on the new one.
    detachCookieReadyCallback();
    profileReady = false;
    formSuggestionsDisabled = false;
    formSuggestionsUnavailable = false;
    // Switching profiles closes every tab of the old one.
    if (activeProfileScope) discardProfileTabs();
    // Until the new profile is up, none is active: a switch that fails below must not leave
    // the old scope looking active without its context, where its tabs would never load.
    activeProfileScope.reset();
    sessionFilePath.reset();

    // The directory is named by the SHA-256 hex of the scope, so any scope string yields a
    // fixed-length name.
    const std::filesystem::path directory = profileDirectory(scope);
    const std::filesystem::path sessions = directory / "Sessions";
    // A relative root would put profiles wherever the process happens to run.
    if (!directory.is_absolute() || !createDirectories(sessions, 0700) || !createDirectories(directory, 0700))
        return "profile_directory_failed";

    RequestContextSettings settings;
    settings.cachePath = directory.string();
    settings.persistSessionCookies = true;
    auto context = environment_.runtime.requestContext(settings);
    if (!context) return "profile_context_failed";
    requestContext = std::move(context);
    // Readiness arrives later through profileBecameReady with this callback; until then
    // profileReady stays false and createBrowser does nothing.
    cookieReadyCallback = std::make_shared<CookieManagerReadyCallback>(this);
    if (!requestContext->getCookieManager(cookieReadyCallback)) {
        // On failure the profile stays inactive, with no context and no session path.
        detachCookieReadyCallback();
        requestContext.reset();
        return "profile_cookie_store_failed";
    }
    activeProfileScope = scope;
    // Set last, only after every step above succeeded.
    sessionFilePath = (sessions / "tabs.json").string();
    return std::nullopt;
}

void ControllerImpl::discardProfileTabs() {
    for (auto& [tabId, tab] : tabs) closeBrowserQuietly(*tab);
    tabs.clear();
    requestContext.reset();
}

std::filesystem::path ControllerImpl::profileDirectory(const std::string& scope) const {
    return std::filesystem::path(profilesRoot) / sha256Hex(scope);
}

void ControllerImpl::detachCookieReadyCallback() {
    if (cookieReadyCallback) cookieReadyCallback->detach();
    cookieReadyCallback.reset();
}

void ControllerImpl::profileBecameReady(CookieManagerReadyCallback* callback) {
    // A callback from a replaced profile, or one that arrives after shutdown, is ignored.
    if (callback != cookieReadyCallback.get() || controllerShutDown) return;
    std::string error;
    // The preference is written only when it is not already false, then read back to decide
    // whether the profile is usable.
    if (!isDisabledFlag(requestContext->preference(kFormSuggestionsPreference)))
        requestContext->setPreference(kFormSuggestionsPreference, false, error);
    formSuggestionsDisabled = isDisabledFlag(requestContext->preference(kFormSuggestionsPreference));
    formSuggestionsUnavailable = !formSuggestionsDisabled;
    detachCookieReadyCallback();

    // Unless the preference is off, the profile never becomes ready: each waiting tab stops
    // loading and reports the failure, and no browser is created.
    if (formSuggestionsUnavailable) {
        logLine("[Browser] Could not disable form suggestions: " + error);
        for (auto& [tabId, tab] : tabs) {
            tab->loading = false;
            emit("browser.loadFailed", tabId,
                 Json{{"code", "profile_form_suggestions_unavailable"}, {"url", tab->requestedUrl}});
        }
        return;
    }
    profileReady = true;
    // Browsers for the tabs created while the profile was loading start here.
    for (auto& [tabId, tab] : tabs) createBrowser(tabId, *tab);
}

TabRecord& ControllerImpl::getOrCreateTab(const std::string& tabId) {
    if (TabRecord* existing = tab(tabId)) return *existing;
    // A new record is filled from the session file when that file lists the same tab id.
    TabRecord& record = *tabs.emplace(tabId, std::make_unique<TabRecord>()).first->second;
    if (!sessionFilePath) return record;
    const auto restored =
        SessionFile::restoredTab(environment_.runtime.sessionStore(*sessionFilePath).contents(), tabId);
    if (!restored) return record;
    record.requestedUrl = restored->url;
    record.currentUrl = restored->url;
    record.title = restored->title;
    // A restore guard left armed marks the tab for recovery unless this runtime's registry armed
    // it itself; about:blank never needs recovery.
    const bool clean = restored->url == "about:blank" || restored->restoreGuard == kRestoreGuardClean;
    record.recoveryRequired =
        !clean && !environment_.runtime.armedGuardRegistry().contains(*sessionFilePath, tabId);
    return record;
}

void ControllerImpl::createBrowser(const std::string& tabId, TabRecord& tab) {
    BrowserRuntime& runtime = environment_.runtime;
    // Nothing happens for a tab that needs recovery, already has a browser or client, or has no
    // container, nor before the runtime and profile are ready.
    if (tab.recoveryRequired || tab.browser || tab.client || !tab.container) return;
    if (!runtime.initialized() || runtime.shuttingDown() || !profileReady || !sessionFilePath) return;

    tab.restoreGuardFailed = false;
    const std::string url = tab.requestedUrl.empty() ? "about:blank" : tab.requestedUrl;
    // The guard is armed before the browser exists, so if it is never cleared, getOrCreateTab
    // later finds it armed.
    if (!runtime.sessionStore(*sessionFilePath).writeRestoreGuard(tabId, kRestoreGuardArmed, url, tab.title)) {
        tab.restoreGuardFailed = true;
        tab.loading = false;
        emitNavigationChanged(tabId);
        return;
    }
    runtime.armedGuardRegistry().add(*sessionFilePath, tabId);

    tab.client = std::make_shared<BrowserClient>(weak_from_this(), runtime, tabId);
    const Rect frame = tab.container->frame();
    BrowserCreateParams params;
    params.parent = tab.container;
    // Sizes are truncated and kept at least 1: a 0.6 by 300.9 frame gives bounds of 1 by 300.
    params.bounds = Rect{0, 0, std::max(1.0, std::trunc(frame.width)), std::max(1.0, std::trunc(frame.height))};
    params.hidden = !tab.shown;
    params.url = url;
    params.requestContext = requestContext;
    // Dropping the client on failure lets a later call try again, since a present client stops
    // createBrowser.
    if (!runtime.engine().createBrowser(params, tab.client)) tab.client.reset();
}

void ControllerImpl::beginClosingTab(const std::string& tabId, TabRecord& tab) {
    // A second close of the same tab does nothing.
    if (tab.closing) return;
    tab.closing = true;
    tab.visible = false;
    if (tab.container) {
        tab.container->setHidden(true);
        tab.container->removeFromSuperview();
    }
    // Saved with closing set, so the session file records the tab as closing.
    saveSession();
    if (!tab.browser) {
        // Without a browser the record is erased at once; with one, browserClosed erases it after
        // the browser is gone.
        tabs.erase(tabId);
        return;
    }
    tab.browser->closeBrowser(true);
}

void ControllerImpl::browserClosed(const std::string& tabId) {
    TabRecord* record = tab(tabId);
    if (!record) return;
    ++record->navigationGeneration;
    // Clearing the screenshot ref makes any later clickAt on this tab fail.
    record->screenshotRef.clear();
    record->browser.reset();
    record->client.reset();
    // A browser that went away without a close request leaves its record, with browser and client
    // reset so createBrowser can run for it again.
    if (!record->closing) return;
    if (record->container) record->container->removeFromSuperview();
    tabs.erase(tabId);
}

void ControllerImpl::scheduleSessionSave() {
    if (sessionSaveTimer_.isActive()) return;  // the pending save will carry this change
    auto& loop = EventLoop::main();
    // With no save yet, the full interval counts as elapsed, so the first request saves at once.
    const auto sinceLast = lastSessionSave_ ? loop.uptime() - *lastSessionSave_ : kSessionSaveInterval;
    if (sinceLast >= kSessionSaveInterval) {
        saveSession();
        return;
    }
    // Otherwise one save is scheduled for the end of the interval: 0.3 seconds after the last
    // save, the timer waits the interval minus 0.3.
    sessionSaveTimer_ = loop.startTimer(kSessionSaveInterval - sinceLast, false, [this] { saveSession(); });
}

void ControllerImpl::saveSession() {
    // Cancels any pending timer, since this save covers its changes, and stamps the time even when
    // no session path is set.
    sessionSaveTimer_.invalidate();
    lastSessionSave_ = EventLoop::main().uptime();
    if (!sessionFilePath) return;
    std::vector<SessionTab> states;
    states.reserve(tabs.size());
    for (const auto& [tabId, tab] : tabs)
        states.push_back(SessionTab{tabId, tab->currentUrl, tab->title, tab->closing, tab->recoveryRequired,
                                    tab->client || tab->browser});
    environment_.runtime.sessionStore(*sessionFilePath).save(states);
}

}  // namespace pellora
