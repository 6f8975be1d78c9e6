// Native surfaces on real GTK and WebKitGTK: a mounted tab is drawn exactly at its bounds,
// its occlusions show the Engine page below and let the Engine page take the clicks there.
#include <gtest/gtest.h>

#include "NativeBrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using BrowserSurfacesTest = NativeBrowserFixture;

enum class Shade { red, green, other };

// The colour on screen at (x, y) of the window (top-left origin).
Shade shadeAt(GtkWidget* window, int x, int y) {
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), x, y, 1, 1);
    if (!pixel) return Shade::other;
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    Shade shade = Shade::other;
    if (rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60) shade = Shade::red;
    if (rgb[0] < 60 && rgb[1] > 100 && rgb[2] < 60) shade = Shade::green;
    g_object_unref(pixel);
    return shade;
}

// A real click through the X server, so the toolkit finds its target as for a person.
void click(GtkWidget* window, int x, int y) {
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    const std::string left = std::to_string(originX + x), top = std::to_string(originY + y);
    const char* argv[] = {"/usr/bin/xdotool", "mousemove", left.c_str(), top.c_str(), "click", "1", nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr));
}

TEST_F(BrowserSurfacesTest, OcclusionsShowAndHitTheEnginePageBelow) {
    server.route("/green", ScriptedHttpServer::answer(
                               200,
                               page("Green", "<style>html,body{margin:0;height:100%;background:#008000}</style>"
                                             "<script>let n=0;onmousedown=()=>{document.title='clicked '+(++n)}"
                                             "</script>"),
                               {{"Content-Type", "text/html"}}));
    const std::string url = server.url("/green");
    const Json bounds{{"x", 100}, {"y", 100}, {"width", 400}, {"height", 300}};
    const Json hole{{"x", 150}, {"y", 150}, {"width", 100}, {"height", 50}};
    const std::string tabId = openTab(url, {{"bounds", bounds}, {"occlusions", Json::array({hole})}});
    const auto title = [&] { return controller->impl()->tab(tabId)->title; };

    ASSERT_TRUE(iterateUntil([&] { return shadeAt(window, 400, 300) == Shade::green; })) << "the surface is drawn";
    EXPECT_EQ(shadeAt(window, 175, 175), Shade::red) << "the hole shows the Engine page";
    EXPECT_EQ(shadeAt(window, 50, 50), Shade::red) << "outside the surface";
    EXPECT_EQ(shadeAt(window, 550, 300), Shade::red);

    click(window, 175, 175);
    EXPECT_TRUE(iterateUntil([&] { return engineClicks == 1; })) << "a click in the hole reaches the Engine page";
    click(window, 400, 300);
    EXPECT_TRUE(iterateUntil([&] { return title() == "clicked 1"; })) << "a click on the surface reaches the tab";
    click(window, 50, 50);
    EXPECT_TRUE(iterateUntil([&] { return engineClicks == 2; })) << "the host itself takes no click";
    EXPECT_EQ(title(), "clicked 1");

    // Without occlusions the whole surface is the tab's again.
    ASSERT_EQ(send("browser.updateBounds", tabId, {{"bounds", bounds}})["ok"], true);
    EXPECT_TRUE(iterateUntil([&] { return shadeAt(window, 175, 175) == Shade::green; }));
    click(window, 175, 175);
    EXPECT_TRUE(iterateUntil([&] { return title() == "clicked 2"; }));
    EXPECT_EQ(engineClicks, 2);
}

}  // namespace
