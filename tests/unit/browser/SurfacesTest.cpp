#include <gtest/gtest.h>

#include "BrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using SurfacesTest = BrowserTest;

Json boundsArgs(double x, double y, double width, double height, Json occlusions = Json()) {
    Json args{{"bounds", Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
    if (!occlusions.is_null()) args["occlusions"] = std::move(occlusions);
    return args;
}

FakeBrowserSurfaceContainer& containerOf(PelloraBrowserNativeController& controller, const std::string& tabId) {
    return static_cast<FakeBrowserSurfaceContainer&>(*controller.impl()->tab(tabId)->container);
}

TEST_F(SurfacesTest, BoundsPlaceTheContainerAndCutItsOcclusions) {
    const std::string tabId = openTab();
    FakeBrowserSurfaceContainer& container = containerOf(*controller, tabId);
    FakeBrowserHost& browser = browserOf(tabId);
    const int resizes = browser.resizes;

    Json occlusions = Json::array({Json{{"x", 90}, {"y", 40}, {"width", 30}, {"height", 20}},
                                   Json{{"x", 120}, {"y", 40}, {"width", 10}, {"height", 20}}});
    ASSERT_EQ(errorOf(send("browser.updateBounds", tabId, boundsArgs(100, 50, 300, 200, occlusions), "surface_1")), "ok");
    EXPECT_EQ(container.frame(), (Rect{100, 350, 300, 200}));
    EXPECT_EQ(container.occlusions, (std::vector<Rect>{{0, 190, 30, 10}})) << "clipped, flipped and merged";
    EXPECT_EQ(browser.resizes, resizes + 1);

    // The same bounds and holes again: nothing is rebuilt or resized.
    const int frames = container.frameChanges, masks = container.maskRebuilds;
    send("browser.updateBounds", tabId, boundsArgs(100, 50, 300, 200, occlusions), "surface_1");
    EXPECT_EQ(container.frameChanges, frames);
    EXPECT_EQ(container.maskRebuilds, masks);
    EXPECT_EQ(browser.resizes, resizes + 1);

    // Malformed bounds are ignored without an error; absent occlusions clear the holes.
    for (const Json& bad : {Json{{"bounds", "x"}}, boundsArgs(0, 0, std::numeric_limits<double>::infinity(), 10),
                            Json::object()}) {
        EXPECT_EQ(errorOf(send("browser.updateBounds", tabId, bad, "surface_1")), "ok");
        EXPECT_EQ(container.frame(), (Rect{100, 350, 300, 200})) << bad.dump();
    }
    send("browser.updateBounds", tabId, boundsArgs(100, 50, 300, 200), "surface_1");
    EXPECT_TRUE(container.occlusions.empty());

    EXPECT_EQ(errorOf(send("browser.updateBounds", tabId, boundsArgs(0, 0, 1, 1), "surface_2")), "stale_surface");
}

TEST_F(SurfacesTest, ASurfaceBelowOnePointIsHiddenEvenWhenVisible) {
    const std::string tabId = openTab();
    FakeBrowserSurfaceContainer& container = containerOf(*controller, tabId);
    FakeBrowserHost& browser = browserOf(tabId);
    EXPECT_FALSE(container.isHidden());
    send("browser.updateBounds", tabId, boundsArgs(0, 0, 0.5, 300), "surface_1");
    EXPECT_TRUE(container.isHidden());
    EXPECT_TRUE(controller->impl()->tab(tabId)->visible);
    EXPECT_EQ(browser.hiddenReports.back(), true);
    send("browser.updateBounds", tabId, boundsArgs(0, 0, 400, 300), "surface_1");
    EXPECT_FALSE(container.isHidden());
    EXPECT_EQ(browser.hiddenReports.back(), false);
    // Off the host's right edge the width clamps to 0.
    send("browser.updateBounds", tabId, boundsArgs(900, 0, 400, 300), "surface_1");
    EXPECT_TRUE(container.isHidden());
}

TEST_F(SurfacesTest, ActivatingOneTabHidesTheOthersAndTheWindowCanHideThemAll) {
    const std::string first = openTab("https://one.example/");
    const std::string second = createTab("https://two.example/");
    mount(second, "surface_2");
    engine.finishCreatingBrowsers();
    FakeBrowserSurfaceContainer& one = containerOf(*controller, first);
    FakeBrowserSurfaceContainer& two = containerOf(*controller, second);
    EXPECT_TRUE(one.isHidden()) << "mounting a visible tab activates it";
    EXPECT_FALSE(two.isHidden());
    ASSERT_EQ(host->attached().back().get(), &two) << "the newest container is on top";

    EXPECT_EQ(errorOf(send("browser.activateTab", first, Json::object(), "surface_1")), "ok");
    EXPECT_FALSE(one.isHidden());
    EXPECT_TRUE(two.isHidden());

    controller->setAllSurfacesVisible(false);
    EXPECT_TRUE(one.isHidden());
    EXPECT_TRUE(browserOf(first).hiddenReports.back());
    controller->setAllSurfacesVisible(true);
    EXPECT_FALSE(one.isHidden()) << "the tab whose visible flag is set comes back";
    EXPECT_TRUE(two.isHidden());

    EXPECT_EQ(errorOf(send("browser.setVisible", first, Json{{"visible", false}}, "surface_1")), "ok");
    EXPECT_TRUE(one.isHidden());
    EXPECT_EQ(errorOf(send("browser.setVisible", second, Json{{"visible", true}}, "surface_2")), "ok");
    EXPECT_FALSE(two.isHidden());
}

TEST_F(SurfacesTest, UnmountKeepsTheTabAndAFreshMountShowsItAgain) {
    const std::string tabId = openTab();
    FakeBrowserSurfaceContainer& container = containerOf(*controller, tabId);
    FakeBrowserHost& browser = browserOf(tabId);
    EXPECT_EQ(errorOf(send("browser.unmount", tabId, Json::object(), "surface_1")), "ok");
    EXPECT_TRUE(container.isHidden());
    EXPECT_EQ(controller->impl()->tab(tabId)->surfaceId, "");
    EXPECT_EQ(errorOf(send("browser.activateTab", tabId, Json::object(), "surface_1")), "stale_surface");
    EXPECT_TRUE(browser.closeRequests.empty());

    Json mounted = mount(tabId, "surface_9");
    EXPECT_EQ(errorOf(mounted), "ok");
    EXPECT_EQ(mounted["data"]["navigation"]["tabId"], tabId);
    EXPECT_FALSE(container.isHidden());
    EXPECT_EQ(host->containers.size(), 1u) << "the container is reused";
    EXPECT_EQ(engine.creations.size(), 1u) << "and so is the browser";
}

TEST_F(SurfacesTest, MountNeedsAValidSurfaceAndALiveHost) {
    const std::string tabId = createTab();
    EXPECT_EQ(errorOf(send("browser.mount", tabId, boundsArgs(0, 0, 10, 10), "bad surface")), "invalid_surface_id");
    host.reset();
    EXPECT_EQ(errorOf(send("browser.mount", tabId, boundsArgs(0, 0, 10, 10), "surface_1")), "host_unavailable");
}

}  // namespace
