/*
 * Turns page requests into work on one window's tabs. handleRequest answers the tab-free commands
 * first, then checks the tab id, lets mount run before the tab must exist, and sends the other
 * commands through a static table of member pointers; agent page commands and site-data clears
 * answer later. Commands that load pages update the tab's record before driving its browser and
 * then report the navigation through emit, which falls silent once shutdown has run. Shutdown
 * saves a pending session, closes each browser without events and drops the tabs and pending
 * clears.
 */
#include "browser/ControllerImpl.h"

#include <cmath>
#include <utility>

#include "browser/BrowserClient.h"
#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/BrowserRuntime.h"
#include "browser/CookieManagerReadyCallback.h"
#include "browser/NavigationState.h"
#include "browser/SiteDataClearCoordinator.h"
#include "platform/Workspace.h"

namespace pellora {

namespace {

// setZoom accepts levels whose magnitude is at most this: -5 and 5 pass, 5.01 fails.
constexpr double kMaxZoomLevel = 5;

}  // namespace

ControllerImpl::ControllerImpl(Environment environment, std::weak_ptr<BrowserSurfaceHost> hostView,
                               std::string windowID, std::string profilesRoot, BrowserEventHandler eventHandler)
    : hostView(std::move(hostView)),
      windowID(std::move(windowID)),
      profilesRoot(std::move(profilesRoot)),
      eventHandler(std::move(eventHandler)),
      environment_(environment) {}

// Destruction runs the same once-only shutdown, so a controller dropped without an explicit
// shutdown still closes its browsers.
ControllerImpl::~ControllerImpl() { shutdown(); }

void ControllerImpl::handleRequest(const BrowserRequest& request, const BrowserCompletion& completion) {
    // A missing command becomes "", which matches nothing and ends in invalid_tab_id or
    // unknown_command.
    const std::string command = request.command.value_or("");
    if (command == "browser.getCapabilities") return completion(getCapabilities());
    if (command == "browser.repairRuntime") return completion(repairRuntime());
    if (command == "browser.listTabs") return completion(listTabs());
    if (command == "browser.agentReset") return completion(agentReset());
    if (command == "browser.createTab") return completion(createTab(request));

    const std::string tabId = request.tabId.value_or("");
    // From here every command needs a valid tab id, so an unknown command sent with no tab id
    // answers invalid_tab_id, not unknown_command.
    if (!isBrowserIdentifier(tabId)) return completion(browserFailure("invalid_tab_id"));
    // mount is dispatched before the lookup, so among tab commands it alone runs for an id not yet
    // in tabs.
    if (command == "browser.mount") return completion(mount(request, tabId));
    TabRecord* record = tab(tabId);
    if (!record) return completion(browserFailure("unknown_tab"));
    // These answer later through completion, so they return here without calling it.
    if (isAgentPageCommand(command)) return agentPageRequest(command, request, *record, tabId, completion);
    if (command == "browser.clearData") return clearData(request, *record, tabId, completion);
    Command handler = commandFor(command);
    if (!handler) return completion(browserFailure("unknown_command"));
    // Member-pointer call into the table entry; each of these handlers returns its answer at once.
    completion((this->*handler)(request, *record, tabId));
}

ControllerImpl::Command ControllerImpl::commandFor(const std::string& name) {
    // Built once on first use; a name missing from it yields null and the request answers
    // unknown_command.
    static const std::map<std::string, Command> kCommands = {
        {"browser.updateBounds", &ControllerImpl::updateBounds},
        {"browser.setVisible", &ControllerImpl::setVisible},
        {"browser.activateTab", &ControllerImpl::activateTab},
        {"browser.unmount", &ControllerImpl::unmount},
        {"browser.closeTab", &ControllerImpl::closeTab},
        {"browser.navigate", &ControllerImpl::navigate},
        {"browser.goBack", &ControllerImpl::goBack},
        {"browser.goForward", &ControllerImpl::goForward},
        {"browser.reload", &ControllerImpl::reload},
        {"browser.stop", &ControllerImpl::stop},
        {"browser.find", &ControllerImpl::find},
        {"browser.setZoom", &ControllerImpl::setZoom},
        {"browser.print", &ControllerImpl::print},
        {"browser.respondToPermission", &ControllerImpl::respondToPermission},
        {"browser.cancelDownload", &ControllerImpl::cancelDownload},
        {"browser.revealDownload", &ControllerImpl::revealDownload},
        {"browser.openExternal", &ControllerImpl::openExternal},
        {"browser.agentStatus", &ControllerImpl::agentStatus},
        {"browser.agentPending", &ControllerImpl::agentPending},
        {"browser.agentGrant", &ControllerImpl::agentGrant},
        {"browser.agentRevoke", &ControllerImpl::agentRevoke},
        {"browser.agentChildren", &ControllerImpl::agentChildren},
        {"browser.agentAdoptChild", &ControllerImpl::agentAdoptChild},
    };
    auto found = kCommands.find(name);
    return found == kCommands.end() ? nullptr : found->second;
}

Json ControllerImpl::getCapabilities() {
    const BrowserRuntime& runtime = environment_.runtime;
    const auto& lastError = runtime.browserRuntimeLastError();
    return browserSuccess(Json{{"platform", "linux"},
                               {"available", runtime.initialized()},
                               {"runtimeStatus", runtime.initialized() ? "ready" : "not_installed"},
                               {"repairSupported", false},
                               {"runtimeVersion", runtime.browserRuntimeVersion()},
                               {"errorCode", lastError ? Json(*lastError) : Json(nullptr)}});
}

Json ControllerImpl::repairRuntime() {
    // No repair happens here: an uninitialized runtime asks for a desktop reinstall, and a running
    // one just succeeds.
    if (!environment_.runtime.initialized()) return browserFailure("reinstall_desktop_required");
    return browserSuccess();
}

Json ControllerImpl::listTabs() {
    Json list = Json::array();
    for (const auto& [tabId, tab] : tabs) {
        // Tabs already closing are left out even though they are still in the table.
        if (tab->closing) continue;
        list.push_back(Json{{"tabId", tabId},
                            {"title", tab->title},
                            {"url", tab->currentUrl.empty() ? "about:blank" : tab->currentUrl}});
    }
    return browserSuccess(Json{{"tabs", std::move(list)}});
}

Json ControllerImpl::closeTab(const BrowserRequest&, TabRecord& tab, const std::string& tabId) {
    beginClosingTab(tabId, tab);
    return browserSuccess();
}

Json ControllerImpl::navigate(const BrowserRequest& request, TabRecord& tab, const std::string& tabId) {
    // Checked before the URL, so while form suggestions are unavailable every navigation fails
    // with this code, whatever it asks for.
    if (formSuggestionsUnavailable) return browserFailure("profile_form_suggestions_unavailable");
    const auto url = request.stringArg("url");
    if (!url || !passesBrowserUrlRule(*url)) return browserFailure("invalid_url");
    // The record takes the target before the load starts, so the navigation event sent afterwards
    // already shows it.
    tab.requestedUrl = *url;
    tab.currentUrl = *url;
    tab.recoveryRequired = false;
    tab.loading = true;
    if (tab.browser) tab.browser->loadUrl(*url);
    else createBrowser(tabId, tab);
    return finishLoadCommand(tab, tabId);
}

Json ControllerImpl::reload(const BrowserRequest&, TabRecord& tab, const std::string& tabId) {
    if (formSuggestionsUnavailable) return browserFailure("profile_form_suggestions_unavailable");
    tab.recoveryRequired = false;
    if (tab.browser) tab.browser->reload();
    else createBrowser(tabId, tab);
    return finishLoadCommand(tab, tabId);
}

Json ControllerImpl::finishLoadCommand(TabRecord& tab, const std::string& tabId) {
    // Checked after the load has started, so this failure answer does not stop the load.
    if (tab.restoreGuardFailed) return browserFailure("restore_guard_write_failed");
    emitNavigationChanged(tabId);
    return browserSuccess();
}

Json ControllerImpl::goBack(const BrowserRequest&, TabRecord& tab, const std::string&) {
    // With no browser or no history in that direction nothing happens, and the command still
    // succeeds.
    if (tab.browser && tab.browser->canGoBack()) tab.browser->goBack();
    return browserSuccess();
}

Json ControllerImpl::goForward(const BrowserRequest&, TabRecord& tab, const std::string&) {
    if (tab.browser && tab.browser->canGoForward()) tab.browser->goForward();
    return browserSuccess();
}

Json ControllerImpl::stop(const BrowserRequest&, TabRecord& tab, const std::string&) {
    if (tab.browser) tab.browser->stopLoad();
    return browserSuccess();
}

Json ControllerImpl::find(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    if (!tab.browser) return browserFailure("browser_not_ready");
    const std::string query = request.stringArg("query", "");
    // An empty or missing query stops the current find instead of searching.
    if (query.empty()) tab.browser->stopFinding(true);
    else tab.browser->find(query, request.boolArg("forward"), request.boolArg("matchCase"), request.boolArg("findNext"));
    return browserSuccess();
}

Json ControllerImpl::setZoom(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    if (!tab.browser) return browserFailure("browser_not_ready");
    // A missing level counts as 0, and NaN or infinities fail: 2.5 is applied and echoed back,
    // while -6 answers invalid_zoom.
    const double level = request.numberArg("level").value_or(0);
    if (!std::isfinite(level) || std::fabs(level) > kMaxZoomLevel) return browserFailure("invalid_zoom");
    tab.browser->setZoomLevel(level);
    return browserSuccess(Json{{"level", level}});
}

Json ControllerImpl::print(const BrowserRequest&, TabRecord& tab, const std::string&) {
    if (!tab.browser) return browserFailure("browser_not_ready");
    tab.browser->print();
    return browserSuccess();
}

Json ControllerImpl::openExternal(const BrowserRequest& request, TabRecord&, const std::string&) {
    const auto url = request.stringArg("url");
    // The same URL rule as navigate, so only http or https addresses and about:blank reach the
    // workspace.
    if (!url || !passesBrowserUrlRule(*url)) return browserFailure("invalid_url");
    if (!environment_.workspace.openURL(*url)) return browserFailure("open_failed");
    return browserSuccess();
}

TabRecord* ControllerImpl::tab(const std::string& tabId) {
    auto found = tabs.find(tabId);
    return found == tabs.end() ? nullptr : found->second.get();
}

void ControllerImpl::emit(const std::string& type, const std::string& tabId, std::optional<Json> data) {
    // Events after shutdown, or with no handler set, are dropped silently.
    if (controllerShutDown || !eventHandler) return;
    eventHandler(browserEvent(windowID, type, tabId, std::move(data)));
}

void ControllerImpl::emitNavigationChanged(const std::string& tabId) {
    emit("browser.navigationChanged", tabId, navigationState(tabId, tab(tabId)));
}

void ControllerImpl::shutdown() {
    if (controllerShutDown) return;
    controllerShutDown = true;
    // A change still waiting for its save is written before the tabs go.
    if (sessionSaveTimer_.isActive()) saveSession();
    detachCookieReadyCallback();
    for (auto& [tabId, tab] : tabs) closeBrowserQuietly(*tab);
    tabs.clear();
    // Cleared only after the browsers are closed; together with controllerShutDown it keeps any
    // late emit from reaching the page.
    eventHandler = nullptr;
    // Their browsers are closed: no storage result can come any more.
    for (auto& clear : std::exchange(siteDataClears, {})) clear->abandon();
}

void ControllerImpl::closeBrowserQuietly(TabRecord& tab) {
    // The client is detached first, before closeBrowser can start any close callbacks.
    if (tab.client) tab.client->detach();
    if (tab.browser) tab.browser->closeBrowser(true);
    if (tab.container) tab.container->removeFromSuperview();
    tab.container.reset();
    tab.client.reset();
    tab.browser.reset();
}

}  // namespace pellora
