#include "browser/SurfaceLayout.h"

#include <algorithm>
#include <cmath>

#include "browser/EdgeRounding.h"

namespace pellora {

std::optional<Rect> SurfaceLayout::pageRect(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    double parts[4] = {0, 0, 0, 0};
    static constexpr const char* kKeys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto found = value.find(kKeys[i]);
        if (found == value.end()) continue;
        if (!found->is_number()) return std::nullopt;
        parts[i] = found->get<double>();
        if (!std::isfinite(parts[i])) return std::nullopt;
    }
    return Rect{parts[0], parts[1], parts[2], parts[3]};
}

Rect SurfaceLayout::clamped(const Rect& bounds, Size hostSize) {
    const double hostWidth = std::max(0.0, hostSize.width);
    const double hostHeight = std::max(0.0, hostSize.height);
    Rect surface;
    surface.x = std::clamp(bounds.x, 0.0, hostWidth);
    surface.y = std::clamp(bounds.y, 0.0, hostHeight);
    surface.width = EdgeRounding::lengthEndingBy(surface.x, std::clamp(bounds.width, 0.0, hostWidth - surface.x), hostWidth);
    surface.height = EdgeRounding::lengthEndingBy(surface.y, std::clamp(bounds.height, 0.0, hostHeight - surface.y), hostHeight);
    return surface;
}

// Flipping the origin rounds too: the frame's top may land one step above the host's, so
// the frame moves down by that step (never below 0, where a clamped surface always fits).
Rect SurfaceLayout::hostFrame(const Rect& surface, double hostHeight) {
    const double y = std::max(0.0, hostHeight - surface.y - surface.height);
    return Rect{surface.x, EdgeRounding::originEndingBy(y, surface.height, hostHeight), surface.width, surface.height};
}

std::vector<Rect> SurfaceLayout::occlusionsWithin(const Json& occlusions, const Rect& surface) {
    std::vector<Rect> rects;
    if (!occlusions.is_array()) return rects;
    const std::size_t count = std::min(occlusions.size(), kMaxOcclusions);
    for (std::size_t i = 0; i < count; ++i) {
        const auto occlusion = pageRect(occlusions[i]);
        if (!occlusion || !(occlusion->width > 0) || !(occlusion->height > 0)) continue;
        const double left = std::max(0.0, occlusion->x - surface.x);
        const double right = std::min(surface.width, occlusion->x + occlusion->width - surface.x);
        const double top = std::max(0.0, occlusion->y - surface.y);
        const double bottom = std::min(surface.height, occlusion->y + occlusion->height - surface.y);
        // Finite inputs can still overflow to infinity when added.
        if (!std::isfinite(left + right + top + bottom)) continue;
        if (!(right > left && bottom > top)) continue;
        // Subtracting and flipping round as well: a hole keeps its far edges inside the
        // surface, narrowed or moved down by the few steps the rounding went past them.
        const double width = EdgeRounding::lengthEndingBy(left, right - left, surface.width);
        const double height = bottom - top;
        const double y = EdgeRounding::originEndingBy(surface.height - bottom, height, surface.height);
        if (width > 0) rects.push_back(Rect{left, y, width, height});
    }
    return rects;
}

}  // namespace pellora
