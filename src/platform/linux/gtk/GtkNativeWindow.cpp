/*
 * Each window wraps a GtkWindow with a header bar, a content view and its own CSS provider. Style
 * setters store a value and rebuild the whole stylesheet. Positions convert between GTK's top-left
 * coordinates and bottom-left origins using the bottom edge of the primary monitor. Closing only
 * hides the window and sets closed_, which isVisible and isKeyWindow honour. Making it key again
 * clears the flag. The destructor releases the GTK window.
 */
#include "platform/linux/gtk/GtkNativeWindow.h"

#include <stdexcept>

namespace pellora {

namespace {

// Colour channels from 0 to 1 are scaled to 0–255 and rounded (0.5 gives 128); alpha stays
// fractional.
std::string cssColor(Color color) {
    auto channel = [](double value) { return std::to_string(static_cast<int>(value * 255.0 + 0.5)); };
    return "rgba(" + channel(color.red) + "," + channel(color.green) + "," + channel(color.blue) + "," +
           std::to_string(color.alpha) + ")";
}

// A provider added to one style context styles only that widget, so both the window and its header
// bar need it.
void addProvider(GtkWidget* widget, GtkCssProvider* css) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// ref_sink gives this object its own reference, which keeps the GtkWindow valid until the
// destructor's unref.
GtkNativeWindow::GtkNativeWindow(const WindowOptions& options, Observer observer, GtkApplication* application)
    : observer_(std::move(observer)),
      window_(GTK_WINDOW(g_object_ref_sink(application ? gtk_application_window_new(application)
                                                       : gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      headerBar_(gtk_header_bar_new()),
      css_(gtk_css_provider_new()),
      content_(std::make_shared<GtkContainerView>(Color{0, 0, 0, 0})),
      accessories_(GTK_CONTAINER(headerBar_),
                   [this](GtkWidget* child) { gtk_header_bar_pack_end(GTK_HEADER_BAR(headerBar_), child); }),
      background_(options.background) {
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(headerBar_), TRUE);
    gtk_widget_show(headerBar_);
    gtk_window_set_titlebar(window_, headerBar_);
    gtk_window_set_default_size(window_, static_cast<int>(options.contentSize.width),
                                static_cast<int>(options.contentSize.height));
    if (options.minSize) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(options.minSize->width);
        geometry.min_height = static_cast<int>(options.minSize->height);
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // The title is set after the providers are attached; applyStyle then loads the first
    // stylesheet into the provider.
    gtk_container_add(GTK_CONTAINER(window_), content_->widget());
    addProvider(GTK_WIDGET(window_), css_);
    addProvider(headerBar_, css_);
    setTitle(options.title);
    applyStyle();
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onStateChanged), this);
}

// Handlers go first, so destroying the window cannot call back into a half-destroyed object.
// Children are detached before the destroy so the shared views keep their widgets.
GtkNativeWindow::~GtkNativeWindow() {
    g_signal_handlers_disconnect_by_data(window_, this);
    accessories_.removeAll();
    content_->removeAllSubviews();
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    g_object_unref(css_);
}

GtkNativeWindow& GtkNativeWindow::of(NativeWindow& window) {
    auto* gtkWindow = dynamic_cast<GtkNativeWindow*>(&window);
    // Any NativeWindow that is not a GtkNativeWindow throws logic_error.
    if (!gtkWindow) throw std::logic_error("a window of another platform was given to a GTK port");
    return *gtkWindow;
}

void GtkNativeWindow::setDelegate(std::weak_ptr<NativeWindowDelegate> delegate) { delegate_ = std::move(delegate); }

void GtkNativeWindow::setTitle(const std::string& title) {
    gtk_window_set_title(window_, title.c_str());
    gtk_header_bar_set_title(GTK_HEADER_BAR(headerBar_), title.c_str());
}

std::string GtkNativeWindow::title() const {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
}

void GtkNativeWindow::setBackgroundColor(Color color) {
    background_ = color;
    applyStyle();
}

void GtkNativeWindow::setTitlebarAppearsTransparent(bool transparent) {
    transparentTitlebar_ = transparent;
    applyStyle();
}

void GtkNativeWindow::applyStyle() {
    std::string css = "window { background-color: " + cssColor(background_) + "; }\n";
    if (transparentTitlebar_) {
        // A transparent header bar shows the theme's title-bar backdrop, not the window's
        // background: paint the background into it, in the focused and backdrop states.
        css += "headerbar, headerbar:backdrop { background: none; background-color: " + cssColor(background_) +
               "; box-shadow: none; border-color: transparent; }\n";
    }
    // Loading replaces the provider's previous stylesheet, so changes never stack up.
    gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
}

void GtkNativeWindow::setTitlebarAccessory(std::shared_ptr<View> accessory) {
    accessories_.removeAll();
    accessories_.add(std::move(accessory));
}

// Returns the bottom edge of the primary monitor (or the first one), or 0 when there is none.
double GtkNativeWindow::screenHeight() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 0;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return area.y + area.height;
}

Point GtkNativeWindow::frameOrigin() const {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    // Flips to bottom-left coordinates: with a bottom edge of 1080, top at 100 and height 600, the
    // origin y is 380.
    return Point{static_cast<double>(x), screenHeight() - y - height};
}

void GtkNativeWindow::setFrameOrigin(Point origin) {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    // Inverse of frameOrigin: 1080 − 380 − 600 puts the top back at 100.
    gtk_window_move(window_, static_cast<int>(origin.x), static_cast<int>(screenHeight() - origin.y - height));
}

// The position hint only helps before mapping; an already mapped window is moved to the middle of
// the work area by hand. Example: a width of 1920 and a window of 800 give x = 560.
void GtkNativeWindow::center() {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
}

// Reopens a closed window; the observer is told directly, even before GTK reports the window
// active.
void GtkNativeWindow::makeKeyAndOrderFrontRegardless() {
    closed_ = false;
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    if (observer_.cameToFront) observer_.cameToFront(*this);
}

bool GtkNativeWindow::isVisible() const { return !closed_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkNativeWindow::isKeyWindow() const { return !closed_ && gtk_window_is_active(window_); }

// A sheet is any other visible modal toplevel transient for this window; the scan stops at the
// first one.
bool GtkNativeWindow::hasAttachedSheet() const {
    GList* toplevels = gtk_window_list_toplevels();
    bool attached = false;
    for (GList* item = toplevels; item && !attached; item = item->next) {
        auto* other = GTK_WINDOW(item->data);
        attached = other != window_ && gtk_window_get_transient_for(other) == window_ &&
                   gtk_window_get_modal(other) && gtk_widget_get_visible(GTK_WIDGET(other));
    }
    g_list_free(toplevels);
    return attached;
}

bool GtkNativeWindow::firstResponderIsInside(const View& view) const {
    GtkWidget* focus = gtk_window_get_focus(window_);
    GtkWidget* target = GtkView::of(view).widget();
    // gtk_widget_is_ancestor(focus, target) is true when target contains focus.
    return focus && (focus == target || gtk_widget_is_ancestor(focus, target));
}

// Runs only once until the window is shown again. The delegate hears before the hide, the observer
// after it.
void GtkNativeWindow::close() {
    if (closed_) return;
    closed_ = true;
    if (auto delegate = delegate_.lock()) delegate->windowWillClose();
    gtk_widget_hide(GTK_WIDGET(window_));
    if (observer_.closed) observer_.closed(*this);
}

gboolean GtkNativeWindow::onDelete(GtkWidget*, GdkEvent*, GtkNativeWindow* self) {
    auto delegate = self->delegate_.lock();
    // No delegate means no veto. Returning TRUE stops GTK's default destroy in every case.
    if (!delegate || delegate->windowShouldClose()) self->close();
    return TRUE;  // the GTK window lives on until this object is dropped
}

void GtkNativeWindow::onActiveChanged(GObject*, GParamSpec*, GtkNativeWindow* self) {
    // Only becoming active counts, and never while closed.
    if (!gtk_window_is_active(self->window_) || self->closed_) return;
    if (self->observer_.cameToFront) self->observer_.cameToFront(*self);
    if (auto delegate = self->delegate_.lock()) delegate->windowDidBecomeKey();
}

gboolean GtkNativeWindow::onStateChanged(GtkWidget*, GdkEventWindowState* event, GtkNativeWindow* self) {
    // Reacts only to changes of the iconified bit, and only when it differs from miniaturized_;
    // FALSE lets other handlers see the event.
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    const bool iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (iconified == self->miniaturized_) return FALSE;
    self->miniaturized_ = iconified;
    if (auto delegate = self->delegate_.lock()) {
        if (iconified) delegate->windowDidMiniaturize();
        else delegate->windowDidDeminiaturize();
    }
    return FALSE;
}

}  // namespace pellora
