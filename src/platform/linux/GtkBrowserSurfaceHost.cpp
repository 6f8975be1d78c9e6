/*
 * Places tab web view containers inside a fixed host. Each container's size request follows its
 * frame, and its position is the frame flipped from a bottom-left origin to GTK's top-left origin
 * against the host's current height.
 */
#include "platform/linux/GtkBrowserSurfaceHost.h"

#include <cmath>

namespace pellora {

GtkBrowserSurfaceContainer::GtkBrowserSurfaceContainer() : GtkView(gtk_overlay_new()) {
    // Starts with no minimum size until setFrame gives one.
    gtk_widget_set_size_request(widget(), 0, 0);
}

void GtkBrowserSurfaceContainer::setFrame(const Rect& frame) {
    frame_ = frame;
    GtkWidget* host = gtk_widget_get_parent(widget());
    const int width = static_cast<int>(std::lround(frame.width));
    const int height = static_cast<int>(std::lround(frame.height));
    gtk_widget_set_size_request(widget(), width, height);
    if (!host || !GTK_IS_FIXED(host)) return;
    const double hostHeight = gtk_widget_get_allocated_height(host);
    // Example: host 600 high, frame y 100 and height 200, so the top edge goes to 600 - 100 - 200
    // = 300.
    gtk_fixed_move(GTK_FIXED(host), widget(), static_cast<int>(std::lround(frame.x)),
                   static_cast<int>(std::lround(hostHeight - frame.y - frame.height)));
}

void GtkBrowserSurfaceContainer::setOcclusionRects(const std::vector<Rect>& rects) {
    // Cutting the occluded areas out of drawing and input comes with the surface work;
    // until then they are only remembered.
    occlusions_ = rects;
}

GtkBrowserSurfaceHost::GtkBrowserSurfaceHost()
    : GtkView(gtk_fixed_new()),
      containers_(GTK_CONTAINER(widget()), [this](GtkWidget* child) { gtk_fixed_put(GTK_FIXED(widget()), child, 0, 0); }) {}

Size GtkBrowserSurfaceHost::size() const {
    return Size{static_cast<double>(gtk_widget_get_allocated_width(widget())),
                static_cast<double>(gtk_widget_get_allocated_height(widget()))};
}

std::shared_ptr<BrowserSurfaceContainer> GtkBrowserSurfaceHost::makeContainer() {
    auto container = std::make_shared<GtkBrowserSurfaceContainer>();
    containers_.add(container);
    return container;
}

}  // namespace pellora
