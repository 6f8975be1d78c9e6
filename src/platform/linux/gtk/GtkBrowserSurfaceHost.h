// Native browser surfaces on GTK. The host is a fixed layout laid over the Engine web view
// that asks for no room of its own, so surfaces never hold the window at its size; when
// it sits in an overlay it lets input pass through, so the Engine page takes every click
// outside the surfaces. Each container is a windowless box placed in the host at its frame,
// holding a tab's web view; its occlusions are cut out of both drawing (a clip around its
// children) and input (an input shape on the web view's window), so the Engine page shows
// and is hit there; the page below is drawn again under every hole as it is cut, moved or
// uncovered. Frames come with the origin at the bottom left and are flipped against the
// host's height.
// Main thread only; the window owns the host, the host keeps attached containers alive.
#pragma once

#include <vector>

#include "platform/BrowserSurfaceHost.h"
#include "platform/linux/gtk/GtkChildList.h"
#include "platform/linux/gtk/GtkView.h"

namespace pellora {

class GtkBrowserSurfaceContainer final : public BrowserSurfaceContainer, public GtkView {
public:
    GtkBrowserSurfaceContainer();
    ~GtkBrowserSurfaceContainer() override;

    void setFrame(const Rect& frame) override;
    Rect frame() const override { return frame_; }
    void setOcclusionRects(const std::vector<Rect>& rects) override;
    const std::vector<Rect>& occlusionRects() const override { return occlusions_; }

    // What is drawn and hit, in widget coordinates (origin at the top left); null when
    // nothing is cut out. The caller destroys it.
    cairo_region_t* visibleRegion() const;
    // Asks what lies below the host to draw again under the holes.
    void revealPageBelow() const;

private:
    void updateOcclusionMask();
    // The holes in widget coordinates; the caller destroys the region.
    cairo_region_t* holeRegion() const;
    // Where the frame's top-left corner lies in the host.
    GdkPoint topLeft() const;

    Rect frame_;
    std::vector<Rect> occlusions_;
};

class GtkBrowserSurfaceHost final : public BrowserSurfaceHost, public GtkView {
public:
    GtkBrowserSurfaceHost();
    Size size() const override;
    std::shared_ptr<BrowserSurfaceContainer> makeContainer() override;

private:
    static void parentChanged(GtkWidget* widget, GtkWidget* previous, gpointer);

    GtkChildList containers_;
};

}  // namespace pellora
