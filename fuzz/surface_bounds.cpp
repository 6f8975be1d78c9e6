// Bounds and occlusions as a hostile page sends them, from arbitrary bytes: JSON text, or raw
// doubles (NaN, infinities, denormals) for the host size and the rectangles. Whatever
// arrives, the frame stays inside the host, the holes inside the surface, at most 32 entries
// count, and the merged holes lie inside the container and never within half a point of
// each other.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "browser/OcclusionRects.h"
#include "browser/SurfaceLayout.h"

using namespace pellora;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Host size, bounds and occlusions from the bytes read as doubles.
void fromDoubles(const std::uint8_t* data, std::size_t size, Size& host, Json& args) {
    std::vector<double> values(size / sizeof(double));
    if (!values.empty()) std::memcpy(values.data(), data, values.size() * sizeof(double));
    const auto at = [&](std::size_t i) { return i < values.size() ? values[i] : 0.0; };
    host = Size{std::fabs(at(0)), std::fabs(at(1))};
    if (!std::isfinite(host.width) || !std::isfinite(host.height) || host.width > 1e7 || host.height > 1e7) host = {800, 600};
    const auto rect = [&](std::size_t i) {
        return Json{{"x", at(i)}, {"y", at(i + 1)}, {"width", at(i + 2)}, {"height", at(i + 3)}};
    };
    args["bounds"] = rect(2);
    args["occlusions"] = Json::array();
    for (std::size_t i = 6; i + 4 <= values.size(); i += 4) args["occlusions"].push_back(rect(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Size host{800, 600};
    Json args = Json::object();
    if (size > 0 && data[0] == '{') {
        args = Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
        if (!args.is_object()) return 0;
    } else {
        fromDoubles(data, size, host, args);
    }

    const auto requested = SurfaceLayout::pageRect(args.value("bounds", Json()));
    if (!requested) return 0;
    require(finite(*requested));
    const Rect surface = SurfaceLayout::clamped(*requested, host);
    const Rect frame = SurfaceLayout::hostFrame(surface, host.height);
    require(finite(frame) && frame.width >= 0 && frame.height >= 0);
    require(inside(frame, Rect{0, 0, host.width, host.height}));

    const auto holes = SurfaceLayout::occlusionsWithin(args.value("occlusions", Json()), surface);
    require(holes.size() <= SurfaceLayout::kMaxOcclusions);
    const Rect container{0, 0, surface.width, surface.height};
    for (const Rect& hole : holes) require(finite(hole) && hole.width > 0 && hole.height > 0 && inside(hole, container));

    const auto merged = OcclusionRects::merged(holes, Size{surface.width, surface.height});
    require(merged.size() <= holes.size());
    const double d = OcclusionRects::kMergeDistance;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        require(finite(merged[i]) && inside(merged[i], container));
        for (std::size_t j = i + 1; j < merged.size(); ++j) {
            const Rect& a = merged[i];
            const Rect& b = merged[j];
            const bool near = a.x - d <= b.x + b.width && b.x <= a.x + a.width + d && a.y - d <= b.y + b.height &&
                              b.y <= a.y + a.height + d;
            require(!near);
        }
    }
    return 0;
}
