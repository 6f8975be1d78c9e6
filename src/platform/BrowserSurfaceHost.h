// Native surfaces of the embedded browser: the host view above an Engine window's web view
// and one container per mounted tab, into which the browser engine puts the tab's page.
// Frames are in the host's coordinates with the origin at the bottom left. Main thread
// only; the window owns the host, the host keeps its containers alive while attached.
#pragma once

#include <memory>
#include <vector>

#include "platform/Geometry.h"
#include "platform/View.h"

namespace pellora {

class BrowserSurfaceContainer : public virtual View {
public:
    virtual void setFrame(const Rect& frame) = 0;
    virtual Rect frame() const = 0;
    // Areas (container coordinates, origin at the bottom left) that are neither drawn nor
    // hit, so the page below shows and takes the clicks there. Each call rebuilds the
    // mask; they are kept across frame changes.
    virtual void setOcclusionRects(const std::vector<Rect>& rects) = 0;
    virtual const std::vector<Rect>& occlusionRects() const = 0;
};

class BrowserSurfaceHost : public virtual View {
public:
    virtual Size size() const = 0;
    // A new container with a zero frame, above every other container of this host.
    virtual std::shared_ptr<BrowserSurfaceContainer> makeContainer() = 0;
};

}  // namespace pellora
