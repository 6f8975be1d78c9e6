#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"

#include <cmath>

namespace pellora {

namespace {

// The region a container draws (widget coordinates); absent while nothing is cut out.
constexpr const char* kVisibleRegionKey = "pellora-visible-region";

GtkWidgetClass* overlayClass = nullptr;

// A clip set by a "draw" handler is undone before the next handler runs, so the clip
// around the children lives in the class's own draw.
gboolean drawClipped(GtkWidget* widget, cairo_t* cairo) {
    if (auto* region = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(widget), kVisibleRegionKey))) {
        gdk_cairo_region(cairo, region);
        cairo_clip(cairo);
    }
    return overlayClass->draw(widget, cairo);
}

// A widget class of `parent`'s kind whose class `init` adjusts.
GType widgetSubclass(GType parent, const char* name, GClassInitFunc init) {
    GTypeQuery query;
    g_type_query(parent, &query);
    return g_type_register_static_simple(parent, name, query.class_size, init, query.instance_size, nullptr,
                                         GTypeFlags(0));
}

// A windowless container whose drawing, children included, keeps out of its holes.
GType surfaceBoxType() {
    static const GType type = widgetSubclass(GTK_TYPE_OVERLAY, "PelloraSurfaceBox", [](gpointer klass, gpointer) {
        overlayClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
        GTK_WIDGET_CLASS(klass)->draw = drawClipped;
    });
    return type;
}

// A fixed layout that asks for no room of its own. A plain GtkFixed asks for the extent of
// its children, so a window with a surface as wide as its content could not be made any
// narrower until the page, hearing of a size the window never reached, shrank the surface a
// step at a time. Surfaces reaching past the host are clipped by the window; the page lays
// them out again for the new size.
void requestNoRoom(GtkWidget*, int* minimum, int* natural) { *minimum = *natural = 0; }

GType surfaceHostType() {
    static const GType type = widgetSubclass(GTK_TYPE_FIXED, "PelloraSurfaceHost", [](gpointer klass, gpointer) {
        GTK_WIDGET_CLASS(klass)->get_preferred_width = requestNoRoom;
        GTK_WIDGET_CLASS(klass)->get_preferred_height = requestNoRoom;
    });
    return type;
}

// The holes are cut out of the windows inside (the tab's web view), not out of one that
// holds them, which would also keep input from them. The input shape lets a click reach
// the Engine page below (the host passes through where no window takes a point); the
// bounding shape takes the hole out of the tab's window, which otherwise hides the Engine
// page's window there from drawing at all, so the hole showed the window's background.
void cutHoles(GtkWidget* child, cairo_region_t* region) {
    gtk_widget_input_shape_combine_region(child, region);
    gtk_widget_shape_combine_region(child, region);
}

void shapeAddedChild(GtkContainer* container, GtkWidget* child, gpointer self) {
    cutHoles(child, static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(container), kVisibleRegionKey)));
    static_cast<GtkBrowserSurfaceContainer*>(self)->revealPageBelow();
}

void revealOnMap(GtkWidget*, gpointer self) { static_cast<GtkBrowserSurfaceContainer*>(self)->revealPageBelow(); }

}  // namespace

GtkBrowserSurfaceContainer::GtkBrowserSurfaceContainer()
    : GtkView(GTK_WIDGET(g_object_new(surfaceBoxType(), nullptr))) {
    gtk_widget_set_size_request(widget(), 0, 0);
    g_signal_connect_after(widget(), "add", G_CALLBACK(shapeAddedChild), this);
    g_signal_connect_after(widget(), "map", G_CALLBACK(revealOnMap), this);
}

GtkBrowserSurfaceContainer::~GtkBrowserSurfaceContainer() { g_signal_handlers_disconnect_by_data(widget(), this); }

void GtkBrowserSurfaceContainer::setFrame(const Rect& frame) {
    const bool resized = frame.width != frame_.width || frame.height != frame_.height;
    frame_ = frame;
    GtkWidget* host = gtk_widget_get_parent(widget());
    const int width = static_cast<int>(std::lround(frame.width));
    const int height = static_cast<int>(std::lround(frame.height));
    gtk_widget_set_size_request(widget(), width, height);
    if (host && GTK_IS_FIXED(host)) gtk_fixed_move(GTK_FIXED(host), widget(), topLeft().x, topLeft().y);
    // The holes are kept from the bottom edge, which moves with the height; a surface that
    // only moves (the page scrolling) keeps its mask, and only the page below its holes,
    // now elsewhere, is drawn again.
    if (resized) updateOcclusionMask();
    else revealPageBelow();
}

GdkPoint GtkBrowserSurfaceContainer::topLeft() const {
    GtkWidget* host = gtk_widget_get_parent(widget());
    const double hostHeight = host ? gtk_widget_get_allocated_height(host) : 0;
    return GdkPoint{static_cast<int>(std::lround(frame_.x)),
                    static_cast<int>(std::lround(hostHeight - frame_.y - frame_.height))};
}

void GtkBrowserSurfaceContainer::setOcclusionRects(const std::vector<Rect>& rects) {
    occlusions_ = rects;
    updateOcclusionMask();
}

cairo_region_t* GtkBrowserSurfaceContainer::holeRegion() const {
    cairo_region_t* holes = cairo_region_create();
    const double height = frame_.height;
    for (const Rect& hole : occlusions_) {
        // Whole pixels covering the hole, flipped to a top-left origin.
        const int left = static_cast<int>(std::floor(hole.x));
        const int top = static_cast<int>(std::floor(height - hole.y - hole.height));
        const int right = static_cast<int>(std::ceil(hole.x + hole.width));
        const int bottom = static_cast<int>(std::ceil(height - hole.y));
        const cairo_rectangle_int_t cut{left, top, right - left, bottom - top};
        cairo_region_union_rectangle(holes, &cut);
    }
    return holes;
}

cairo_region_t* GtkBrowserSurfaceContainer::visibleRegion() const {
    if (occlusions_.empty()) return nullptr;
    const cairo_rectangle_int_t whole{0, 0, static_cast<int>(std::lround(frame_.width)),
                                      static_cast<int>(std::lround(frame_.height))};
    cairo_region_t* region = cairo_region_create_rectangle(&whole);
    cairo_region_t* holes = holeRegion();
    cairo_region_subtract(region, holes);
    cairo_region_destroy(holes);
    return region;
}

// GTK draws again only the window a change is queued in. The Engine page below the host
// has a window of its own, so a hole cut out of a surface would show the window's
// background there until the page next painted itself: the page is asked to draw again
// under every hole as it is cut, moved or uncovered.
void GtkBrowserSurfaceContainer::revealPageBelow() const {
    GtkWidget* host = gtk_widget_get_parent(widget());
    GtkWidget* below = host ? gtk_widget_get_parent(host) : nullptr;
    if (!below || occlusions_.empty() || !gtk_widget_get_mapped(widget())) return;
    int hostX = 0, hostY = 0;
    if (!gtk_widget_translate_coordinates(host, below, 0, 0, &hostX, &hostY)) return;
    cairo_region_t* holes = holeRegion();
    cairo_region_translate(holes, hostX + topLeft().x, hostY + topLeft().y);
    gtk_widget_queue_draw_region(below, holes);
    cairo_region_destroy(holes);
}

void GtkBrowserSurfaceContainer::updateOcclusionMask() {
    cairo_region_t* region = visibleRegion();
    gtk_container_foreach(
        GTK_CONTAINER(widget()),
        [](GtkWidget* child, gpointer data) { cutHoles(child, static_cast<cairo_region_t*>(data)); }, region);
    g_object_set_data_full(G_OBJECT(widget()), kVisibleRegionKey, region,
                           reinterpret_cast<GDestroyNotify>(cairo_region_destroy));
    gtk_widget_queue_draw(widget());
    revealPageBelow();
}

GtkBrowserSurfaceHost::GtkBrowserSurfaceHost()
    : GtkView(GTK_WIDGET(g_object_new(surfaceHostType(), nullptr))),
      containers_(GTK_CONTAINER(widget()), [this](GtkWidget* child) { gtk_fixed_put(GTK_FIXED(widget()), child, 0, 0); }) {
    g_signal_connect(widget(), "parent-set", G_CALLBACK(parentChanged), nullptr);
}

void GtkBrowserSurfaceHost::parentChanged(GtkWidget* widget, GtkWidget*, gpointer) {
    // The host never takes a click itself; its containers' windows still do.
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent && GTK_IS_OVERLAY(parent)) gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(parent), widget, TRUE);
}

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
