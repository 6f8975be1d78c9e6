// The state and work behind one window's native browser controller: the active profile
// and its request context, the tabs, and every command the page sends. Main thread only;
// owned by its PelloraBrowserNativeController (shared, so that browser handlers can hold
// it weakly and find it gone after shutdown).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/EventLoop.h"
#include "base/Json.h"
#include "browser/BrowserRequest.h"
#include "browser/TabRecord.h"
#include "platform/BrowserHandlers.h"
#include "platform/BrowserRequestContext.h"
#include "platform/BrowserSurfaceHost.h"

namespace pellora {

class AgentDevToolsCall;
class BrowserRuntime;
class CookieManagerReadyCallback;
class SiteDataClearCoordinator;
class Workspace;

using BrowserEventHandler = std::function<void(const Json& event)>;
using BrowserCompletion = std::function<void(const Json& response)>;

class ControllerImpl : public std::enable_shared_from_this<ControllerImpl> {
public:
    struct Environment {
        BrowserRuntime& runtime;
        Workspace& workspace;
    };

    ControllerImpl(Environment environment, std::weak_ptr<BrowserSurfaceHost> hostView, std::string windowID,
                   std::string profilesRoot, BrowserEventHandler eventHandler);
    ~ControllerImpl();
    ControllerImpl(const ControllerImpl&) = delete;
    ControllerImpl& operator=(const ControllerImpl&) = delete;

    // Dispatch from the tab-free commands on (the runtime and shutdown checks are the
    // controller's).
    void handleRequest(const BrowserRequest& request, const BrowserCompletion& completion);
    void setAllSurfacesVisible(bool visible);
    // Once: closes every browser without events and forgets the tabs.
    void shutdown();

    // The profile's cookie store became ready (from the current callback only).
    void profileBecameReady(CookieManagerReadyCallback* callback);

    // Browser handlers' way in (BrowserClient).
    TabRecord* tab(const std::string& tabId);
    void emit(const std::string& type, const std::string& tabId, std::optional<Json> data);
    void emitNavigationChanged(const std::string& tabId);
    void saveSession();
    // A page's own changes (its address, its title) are saved at most twice a second, however
    // often the page makes them; the last one is never lost.
    void scheduleSessionSave();
    void applyVisibility(TabRecord& tab, bool visible);
    // The tab's browser closed: forget it, and the tab too when it was closing.
    void browserClosed(const std::string& tabId);
    BrowserRuntime& runtime() { return environment_.runtime; }
    // The origin rule of agent control, applied when the main frame's address changes to a
    // page of `origin`: a grant or pending request of another origin ends, revoked.
    void applyAgentOriginRule(const std::string& tabId, TabRecord& tab, const std::string& origin);
    // A popup the tab's page tried to open: reported to the page as the person's, as an
    // agent click's, or not at all.
    void reportPopup(const std::string& tabId, TabRecord& tab, const PopupRequest& popup);

    // Fields, as the rest of the browser subsystem reads them.
    std::weak_ptr<BrowserSurfaceHost> hostView;
    const std::string windowID;
    const std::string profilesRoot;
    std::optional<std::string> activeProfileScope;
    std::optional<std::string> sessionFilePath;
    std::shared_ptr<BrowserRequestContext> requestContext;
    std::shared_ptr<CookieManagerReadyCallback> cookieReadyCallback;
    BrowserEventHandler eventHandler;
    std::map<std::string, std::unique_ptr<TabRecord>> tabs;
    bool profileReady = false;
    bool formSuggestionsDisabled = false;
    bool formSuggestionsUnavailable = false;
    bool controllerShutDown = false;
    bool surfacesVisible = true;
    // The agent's DevTools calls still waiting for their result: the browser holds its
    // observers weakly, so these are their owners.
    std::vector<std::shared_ptr<AgentDevToolsCall>> agentCalls;
    // Site-data clears still waiting for their parts, for the same reason.
    std::vector<std::shared_ptr<SiteDataClearCoordinator>> siteDataClears;

private:
    static constexpr Duration kSessionSaveInterval = std::chrono::milliseconds(500);
    Timer sessionSaveTimer_;
    std::optional<Duration> lastSessionSave_;

    using Command = Json (ControllerImpl::*)(const BrowserRequest&, TabRecord&, const std::string& tabId);

    // Commands without a tab.
    Json getCapabilities();
    Json repairRuntime();
    Json listTabs();
    Json createTab(const BrowserRequest& request);
    Json mount(const BrowserRequest& request, const std::string& tabId);
    Json agentReset();
    static Command commandFor(const std::string& name);

    // Commands of one tab.
    Json updateBounds(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json setVisible(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json activateTab(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json unmount(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json closeTab(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json navigate(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json goBack(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json goForward(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json reload(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json stop(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json find(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json setZoom(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json print(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json openExternal(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    // Downloads, permissions and site data.
    Json respondToPermission(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json cancelDownload(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json revealDownload(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    // Answers later, through `completion`.
    void clearData(const BrowserRequest& request, TabRecord& tab, const std::string& tabId,
                   const BrowserCompletion& completion);
    // After navigate and reload have started their load: the guard failure or the event.
    Json finishLoadCommand(TabRecord& tab, const std::string& tabId);

    // Agent control of one tab.
    Json agentStatus(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json agentPending(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json agentGrant(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json agentRevoke(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json agentChildren(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    Json agentAdoptChild(const BrowserRequest& request, TabRecord& tab, const std::string& tabId);
    // The agentPopup proof of createTab: absent when it holds (or is no dictionary), else
    // the error code. `proof` receives what the new tab is to carry.
    std::optional<std::string> checkAgentPopupProof(const Json& agentPopup, const std::string& url,
                                                    TabRecord& proof);
    void emitAgentControlChanged(const std::string& tabId, const TabRecord& tab);

    // The agent's page commands: they answer later, through `completion`.
    static bool isAgentPageCommand(const std::string& name);
    void agentPageRequest(const std::string& command, const BrowserRequest& request, TabRecord& tab,
                          const std::string& tabId, const BrowserCompletion& completion);

    // Profiles, tabs and the session file.
    std::optional<std::string> activateProfile(const std::string& scope);
    void discardProfileTabs();
    std::filesystem::path profileDirectory(const std::string& scope) const;
    TabRecord& getOrCreateTab(const std::string& tabId);
    void createBrowser(const std::string& tabId, TabRecord& tab);
    void beginClosingTab(const std::string& tabId, TabRecord& tab);
    void detachCookieReadyCallback();
    void closeBrowserQuietly(TabRecord& tab);

    // Surfaces.
    void applyBounds(TabRecord& tab, const Json& args);
    void activate(const std::string& tabId);
    bool surfaceMatches(const BrowserRequest& request, const TabRecord& tab) const;

    Environment environment_;
};

}  // namespace pellora
