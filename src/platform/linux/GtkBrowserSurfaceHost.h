// Native browser surfaces on GTK: the host is a GtkFixed laid over the Engine web view,
// each container a GtkOverlay placed in it at its frame, holding a tab's web view. Frames
// come with the origin at the bottom left and are flipped against the host's height.
// Main thread only; the window owns the host, the host keeps attached containers alive.
#pragma once

#include <vector>

#include "platform/BrowserSurfaceHost.h"
#include "platform/linux/GtkChildList.h"
#include "platform/linux/GtkView.h"

namespace pellora {

class GtkBrowserSurfaceContainer final : public BrowserSurfaceContainer, public GtkView {
public:
    GtkBrowserSurfaceContainer();
    void setFrame(const Rect& frame) override;
    Rect frame() const override { return frame_; }
    void setOcclusionRects(const std::vector<Rect>& rects) override;

private:
    Rect frame_;
    std::vector<Rect> occlusions_;
};

class GtkBrowserSurfaceHost final : public BrowserSurfaceHost, public GtkView {
public:
    GtkBrowserSurfaceHost();
    Size size() const override;
    std::shared_ptr<BrowserSurfaceContainer> makeContainer() override;

private:
    GtkChildList containers_;
};

}  // namespace pellora
