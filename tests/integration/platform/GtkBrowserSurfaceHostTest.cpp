// Surface holes over a real Engine web view laid out as an Engine window lays it out: the
// page paints once and never again, and every hole must still show the page's own colour.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>

#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/SharedWebViewFactory.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/gtk/GtkContainerView.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// The page's blue, the tab's green and the window's background, as they reach the screen.
constexpr Rgb kPage{48, 80, 192}, kTab{0, 128, 0};

Rgb colourAt(GtkWidget* window, int x, int y) {
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), x, y, 1, 1);
    if (!pixel) return Rgb{-1, -1, -1};
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    Rgb colour{rgb[0], rgb[1], rgb[2]};
    g_object_unref(pixel);
    return colour;
}

gboolean paintTab(GtkWidget*, cairo_t* cairo, gpointer) {
    cairo_set_source_rgb(cairo, kTab.red / 255.0, kTab.green / 255.0, kTab.blue / 255.0);
    cairo_paint(cairo);
    return FALSE;
}

class GtkBrowserSurfaceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        content = std::make_shared<GtkContainerView>(Color::white(0.98));
        page = sharedWebViewFactory().makeWebView(WebViewConfiguration{});
        page->loadHTMLString("<!doctype html><style>html,body{margin:0;height:100%;background:rgb(48,80,192)}</style>",
                             std::string("http://page.test/"));
        content->addSubview(page);
        host = std::make_shared<GtkBrowserSurfaceHost>();
        content->addSubview(host);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
        gtk_container_add(GTK_CONTAINER(window), content->widget());
        gtk_widget_show_all(window);
        ASSERT_TRUE(iterateUntil([&] { return colourAt(window, 20, 20) == kPage; })) << "the page painted";
        // Settled: from here on the page has nothing left to paint.
        iterateFor(std::chrono::milliseconds(300));
    }
    void TearDown() override {
        container.reset();
        if (window) gtk_widget_destroy(window);
    }

    // A surface with a painted stand-in for a tab's web view (a window of its own, native
    // as a web view's becomes: the draw clip of the box cannot hold it, only its shape),
    // which arrives, as a tab's browser does, only after the surface has been placed and cut.
    void mount(const Rect& frame, const std::vector<Rect>& holes) {
        container = host->makeContainer();
        container->setFrame(frame);
        container->setOcclusionRects(holes);
        GtkWidget* box = dynamic_cast<GtkView&>(*container).widget();
        ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_allocated_width(box) == int(frame.width); }));
        GtkWidget* tab = gtk_event_box_new();
        g_signal_connect(tab, "draw", G_CALLBACK(paintTab), nullptr);
        g_signal_connect_after(tab, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                                   gdk_window_ensure_native(gtk_widget_get_window(widget));
                               }),
                               nullptr);
        gtk_widget_set_hexpand(tab, TRUE);
        gtk_widget_set_vexpand(tab, TRUE);
        gtk_widget_show(tab);
        gtk_container_add(GTK_CONTAINER(box), tab);
    }

    // Frames and holes come with the origin at the bottom left.
    static Rect surfaceAt(int left, int top, int width, int height) {
        return Rect{double(left), double(kHeight - top - height), double(width), double(height)};
    }

    std::shared_ptr<GtkContainerView> content;
    std::shared_ptr<WebView> page;
    std::shared_ptr<GtkBrowserSurfaceHost> host;
    std::shared_ptr<BrowserSurfaceContainer> container;
    GtkWidget* window = nullptr;
};

TEST_F(GtkBrowserSurfaceHostTest, AHoleShowsAPageThatNeverRepaints) {
    // A 400x300 surface at (100, 100) with a 200x150 hole in its middle.
    mount(surfaceAt(100, 100, 400, 300), {Rect{100, 75, 200, 150}});
    ASSERT_TRUE(iterateUntil([&] { return colourAt(window, 150, 120) == kTab; })) << "the surface is drawn";
    EXPECT_TRUE(iterateUntil([&] { return colourAt(window, 300, 250) == kPage; }))
        << "the hole shows the page, not the window's background";

    // The hole moves with its surface (the page scrolled) ...
    container->setFrame(surfaceAt(100, 40, 400, 300));
    EXPECT_TRUE(iterateUntil([&] { return colourAt(window, 300, 190) == kPage; }));
    // ... grows with it ...
    container->setFrame(surfaceAt(100, 40, 500, 400));
    container->setOcclusionRects({Rect{150, 100, 200, 150}});
    EXPECT_TRUE(iterateUntil([&] { return colourAt(window, 350, 265) == kPage; }));
    // ... and a new one opens elsewhere.
    container->setOcclusionRects({Rect{10, 10, 60, 60}});
    EXPECT_TRUE(iterateUntil([&] { return colourAt(window, 140, 400) == kPage; }));
    EXPECT_TRUE(iterateUntil([&] { return colourAt(window, 350, 265) == kTab; })) << "the old hole is covered again";
}

TEST_F(GtkBrowserSurfaceHostTest, ASurfaceNeverHoldsTheWindowAtItsSize) {
    // A surface filling the content but for a 20-pixel margin, as an Engine page lays one out.
    mount(surfaceAt(20, 20, kWidth - 40, kHeight - 40), {});
    gtk_window_resize(GTK_WINDOW(window), 500, 400);
    EXPECT_TRUE(iterateUntil([&] {
        return gtk_widget_get_allocated_width(window) == 500 && gtk_widget_get_allocated_height(window) == 400;
    })) << "the window is " << gtk_widget_get_allocated_width(window) << "x" << gtk_widget_get_allocated_height(window);
    EXPECT_EQ(host->size(), (Size{500, 400}));
}

}  // namespace
