// Where the page puts a tab's surface: the bounds and occlusion rectangles it sends (top-left
// origin, page coordinates) turned into a container frame in host coordinates (bottom-left
// origin) and occlusions in the container's own coordinates. Malformed input yields nothing
// rather than an error: the page simply resends. Pure functions; any thread.
#pragma once

#include <optional>
#include <vector>

#include "base/Json.h"
#include "platform/Geometry.h"

namespace pellora {

class SurfaceLayout {
public:
    // Only the first this many occlusion entries are looked at.
    static constexpr std::size_t kMaxOcclusions = 32;

    // {x, y, width, height} with absent keys as 0; absent unless an object whose present
    // keys are all finite numbers.
    static std::optional<Rect> pageRect(const Json& value);
    // The rectangle kept inside a host of `hostSize` (page coordinates).
    static Rect clamped(const Rect& bounds, Size hostSize);
    // A clamped surface rectangle as a frame in host coordinates, origin at the bottom left.
    static Rect hostFrame(const Rect& surface, double hostHeight);
    // The usable entries of `occlusions` (an array, else nothing) clipped to `surface`, in
    // the container's coordinates with the origin at its bottom left.
    static std::vector<Rect> occlusionsWithin(const Json& occlusions, const Rect& surface);
};

}  // namespace pellora
