// The holes of one surface container: the occlusion rectangles kept inside the container's
// bounds, with rectangles that overlap or lie within half a point of each other merged into
// one, so a page that splits one overlay into many pieces costs one hole. Pure functions;
// any thread.
#pragma once

#include <vector>

#include "platform/Geometry.h"

namespace pellora {

class BrowserSurfaceContainer;

class OcclusionRects {
public:
    // Rectangles closer than this (on any side) become one.
    static constexpr double kMergeDistance = 0.5;

    // `rects` (container coordinates) intersected with (0, 0, `bounds`), empty ones
    // dropped, neighbours merged.
    static std::vector<Rect> merged(const std::vector<Rect>& rects, Size bounds);
    // Gives `container` the merged holes; a list equal to the one it has is not applied
    // again, so an unchanged mask is never rebuilt.
    static void apply(BrowserSurfaceContainer& container, const std::vector<Rect>& rects);
};

}  // namespace pellora
