// Native surfaces of a controller: mounting tabs into containers on the host view, their
// frames and occlusions, and which of them show.
#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/ControllerImpl.h"
#include "browser/NavigationState.h"
#include "browser/OcclusionRects.h"
#include "browser/SurfaceLayout.h"

namespace pellora {

// Mounting rejects a malformed surface id and a vanished host view, and switches to the profile
// named by profileScope (default "anonymous") before the tab record is fetched or made. The
// container is made once per tab and kept across later mounts. Bounds are applied before
// createBrowser, so the container already has its frame when the browser is created.
Json ControllerImpl::mount(const BrowserRequest& request, const std::string& tabId) {
    if (!request.surfaceId || !isBrowserIdentifier(*request.surfaceId)) return browserFailure("invalid_surface_id");
    auto host = hostView.lock();
    if (!host) return browserFailure("host_unavailable");
    if (auto error = activateProfile(request.stringArg("profileScope", "anonymous"))) return browserFailure(*error);
    TabRecord& tab = getOrCreateTab(tabId);
    tab.surfaceId = *request.surfaceId;
    tab.visible = request.boolArg("visible");
    if (!tab.container) tab.container = host->makeContainer();
    applyBounds(tab, request.args);
    createBrowser(tabId, tab);
    // A visible mount goes through activate, which also hides every other tab of this controller;
    // a hidden mount touches only this tab.
    if (tab.visible) activate(tabId);
    else applyVisibility(tab, false);
    return browserSuccess(Json{{"navigation", navigationState(tabId, &tab)}});
}

// Every per-tab command below checks this first. Once unmount has cleared tab.surfaceId, a request
// carrying the old id no longer matches and fails as stale_surface.
bool ControllerImpl::surfaceMatches(const BrowserRequest& request, const TabRecord& tab) const {
    return request.surfaceId && isBrowserIdentifier(*request.surfaceId) && *request.surfaceId == tab.surfaceId;
}

Json ControllerImpl::updateBounds(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    if (!surfaceMatches(request, tab)) return browserFailure("stale_surface");
    applyBounds(tab, request.args);
    return browserSuccess();
}

Json ControllerImpl::setVisible(const BrowserRequest& request, TabRecord& tab, const std::string& tabId) {
    if (!surfaceMatches(request, tab)) return browserFailure("stale_surface");
    if (request.boolArg("visible")) activate(tabId);
    else applyVisibility(tab, false);
    return browserSuccess();
}

Json ControllerImpl::activateTab(const BrowserRequest& request, TabRecord& tab, const std::string& tabId) {
    if (!surfaceMatches(request, tab)) return browserFailure("stale_surface");
    activate(tabId);
    return browserSuccess();
}

// The container, the browser and the tab record stay; only the surface link is dropped and the
// container is hidden.
Json ControllerImpl::unmount(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    if (!surfaceMatches(request, tab)) return browserFailure("stale_surface");
    applyVisibility(tab, false);
    tab.surfaceId.clear();
    return browserSuccess();
}

// Does nothing when there are no bounds, no host, no container, or bounds that pageRect cannot
// read. The rectangle is clamped to the host size and then turned into a host frame using the
// host's height.
void ControllerImpl::applyBounds(TabRecord& tab, const Json& args) {
    auto host = hostView.lock();
    auto bounds = args.find("bounds");
    if (bounds == args.end() || !host || !tab.container) return;
    const auto requested = SurfaceLayout::pageRect(*bounds);
    if (!requested) return;
    const Size hostSize = host->size();
    const Rect surface = SurfaceLayout::clamped(*requested, hostSize);
    const Rect frame = SurfaceLayout::hostFrame(surface, hostSize.height);
    // setFrame and wasResized run only when the frame really changed. Occlusions are always
    // applied again, and a request without occlusions clears every hole.
    const bool frameChanged = frame != tab.frame;
    if (frameChanged) {
        tab.container->setFrame(frame);
        tab.frame = frame;
    }
    auto occlusions = args.find("occlusions");
    OcclusionRects::apply(*tab.container, occlusions == args.end()
                                              ? std::vector<Rect>{}
                                              : SurfaceLayout::occlusionsWithin(*occlusions, surface));
    // Visibility is recomputed because whether the tab shows depends on the frame that may just
    // have changed.
    applyVisibility(tab, tab.visible);
    if (tab.browser && frameChanged) tab.browser->wasResized();
}

// A tab shows only when its own flag, the controller-wide surfacesVisible and a frame of at least
// 1×1 all allow it. For example, a 0.5-wide frame stays hidden even for a visible tab. The browser
// hears wasHidden only when the shown state flips.
void ControllerImpl::applyVisibility(TabRecord& tab, bool visible) {
    tab.visible = visible;
    const bool shown = visible && surfacesVisible && tab.container && tab.container->frame().width >= 1 &&
                       tab.container->frame().height >= 1;
    if (tab.container) tab.container->setHidden(!shown);
    if (tab.browser && shown != tab.shown) tab.browser->wasHidden(!shown);
    tab.shown = shown;
}

// Exactly the tab with this id gets visible = true and every other tab gets false. An id that
// matches no tab hides them all.
void ControllerImpl::activate(const std::string& tabId) {
    for (auto& [id, tab] : tabs) applyVisibility(*tab, id == tabId);
}

// Each tab keeps its own visible flag, so turning surfaces back on shows the tabs that were
// visible before. After shutdown this does nothing.
void ControllerImpl::setAllSurfacesVisible(bool visible) {
    if (controllerShutDown) return;
    surfacesVisible = visible;
    for (auto& [tabId, tab] : tabs) applyVisibility(*tab, tab->visible);
}

}  // namespace pellora
