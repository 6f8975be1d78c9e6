#include "browser/OcclusionRects.h"

#include <algorithm>

#include "browser/EdgeRounding.h"
#include "platform/BrowserSurfaceHost.h"

namespace pellora {

namespace {

bool isEmpty(const Rect& rect) { return !(rect.width > 0) || !(rect.height > 0); }

// The length from `start` to `end` whose far edge, as the machine adds it, is not past
// `end`: the plain difference can round a step beyond it, outside the area the rectangles
// were cut to.
double lengthTo(double start, double end) { return EdgeRounding::lengthEndingBy(start, end - start, end); }

Rect intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.x, b.x);
    const double bottom = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double top = std::min(a.y + a.height, b.y + b.height);
    if (!(right > left) || !(top > bottom)) return Rect{};
    return Rect{left, bottom, lengthTo(left, right), lengthTo(bottom, top)};
}

Rect unionOf(const Rect& a, const Rect& b) {
    const double left = std::min(a.x, b.x);
    const double bottom = std::min(a.y, b.y);
    return Rect{left, bottom, lengthTo(left, std::max(a.x + a.width, b.x + b.width)),
                lengthTo(bottom, std::max(a.y + a.height, b.y + b.height))};
}

// Touching counts: after growing by the merge distance, rectangles exactly that far apart
// share an edge.
bool touches(const Rect& a, const Rect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

Rect grown(const Rect& rect, double by) {
    return Rect{rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by};
}

}  // namespace

std::vector<Rect> OcclusionRects::merged(const std::vector<Rect>& rects, Size bounds) {
    const Rect area{0, 0, bounds.width, bounds.height};
    std::vector<Rect> list;
    for (const Rect& given : rects) {
        Rect next = intersection(given, area);
        if (isEmpty(next)) continue;
        bool mergedAny = true;
        while (mergedAny) {
            mergedAny = false;
            for (std::size_t i = list.size(); i-- > 0;) {
                if (!touches(grown(list[i], kMergeDistance), next)) continue;
                next = unionOf(next, list[i]);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                mergedAny = true;
            }
        }
        list.push_back(next);
    }
    return list;
}

void OcclusionRects::apply(BrowserSurfaceContainer& container, const std::vector<Rect>& rects) {
    const Rect frame = container.frame();
    std::vector<Rect> holes = merged(rects, Size{frame.width, frame.height});
    if (holes != container.occlusionRects()) container.setOcclusionRects(holes);
}

}  // namespace pellora
