// Native surfaces of a controller: mounting tabs into containers on the host view, their
// frames and occlusions, and which of them show.
#include <algorithm>
#include <cmath>

#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/ControllerImpl.h"
#include "browser/NavigationState.h"

namespace pellora {

namespace {

constexpr std::size_t kMaxOcclusions = 32;

// x, y, width and height of a {x, y, width, height} object (0 when absent); absent unless
// all are finite numbers.
std::optional<Rect> pageRect(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    double parts[4] = {0, 0, 0, 0};
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto found = value.find(keys[i]);
        if (found == value.end()) continue;
        if (!found->is_number()) return std::nullopt;
        parts[i] = found->get<double>();
        if (!std::isfinite(parts[i])) return std::nullopt;
    }
    return Rect{parts[0], parts[1], parts[2], parts[3]};
}

// The occlusions inside a surface at `surface` (page coordinates), in the container's
// coordinates with the origin at the bottom left.
std::vector<Rect> occlusionsWithin(const Json& args, const Rect& surface) {
    std::vector<Rect> rects;
    auto list = args.find("occlusions");
    if (list == args.end() || !list->is_array()) return rects;
    const std::size_t count = std::min(list->size(), kMaxOcclusions);
    for (std::size_t i = 0; i < count; ++i) {
        const auto occlusion = pageRect((*list)[i]);
        if (!occlusion || occlusion->width <= 0 || occlusion->height <= 0) continue;
        const double left = std::max(0.0, occlusion->x - surface.x);
        const double right = std::min(surface.width, occlusion->x + occlusion->width - surface.x);
        const double top = std::max(0.0, occlusion->y - surface.y);
        const double bottom = std::min(surface.height, occlusion->y + occlusion->height - surface.y);
        if (right > left && bottom > top) rects.push_back(Rect{left, surface.height - bottom, right - left, bottom - top});
    }
    return rects;
}

}  // namespace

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
    if (tab.visible) activate(tabId);
    else applyVisibility(tab, false);
    return browserSuccess(Json{{"navigation", navigationState(tabId, &tab)}});
}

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

Json ControllerImpl::unmount(const BrowserRequest& request, TabRecord& tab, const std::string&) {
    if (!surfaceMatches(request, tab)) return browserFailure("stale_surface");
    applyVisibility(tab, false);
    tab.surfaceId.clear();
    return browserSuccess();
}

void ControllerImpl::applyBounds(TabRecord& tab, const Json& args) {
    auto host = hostView.lock();
    auto bounds = args.find("bounds");
    if (bounds == args.end() || !host || !tab.container) return;
    const auto requested = pageRect(*bounds);
    if (!requested) return;
    const Size hostSize = host->size();
    Rect surface;
    surface.x = std::clamp(requested->x, 0.0, hostSize.width);
    surface.y = std::clamp(requested->y, 0.0, hostSize.height);
    surface.width = std::clamp(requested->width, 0.0, hostSize.width - surface.x);
    surface.height = std::clamp(requested->height, 0.0, hostSize.height - surface.y);

    const Rect frame{surface.x, hostSize.height - surface.y - surface.height, surface.width, surface.height};
    const bool frameChanged = frame != tab.frame;
    if (frameChanged) {
        tab.container->setFrame(frame);
        tab.frame = frame;
    }
    tab.container->setOcclusionRects(occlusionsWithin(args, surface));
    applyVisibility(tab, tab.visible);
    if (tab.browser && frameChanged) tab.browser->wasResized();
}

void ControllerImpl::applyVisibility(TabRecord& tab, bool visible) {
    tab.visible = visible;
    const bool shown = visible && surfacesVisible && tab.container && tab.container->frame().width >= 1 &&
                       tab.container->frame().height >= 1;
    if (tab.container) tab.container->setHidden(!shown);
    if (tab.browser && shown != tab.shown) tab.browser->wasHidden(!shown);
    tab.shown = shown;
}

void ControllerImpl::activate(const std::string& tabId) {
    for (auto& [id, tab] : tabs) applyVisibility(*tab, id == tabId);
}

void ControllerImpl::setAllSurfacesVisible(bool visible) {
    if (controllerShutDown) return;
    surfacesVisible = visible;
    for (auto& [tabId, tab] : tabs) applyVisibility(*tab, tab->visible);
}

}  // namespace pellora
