#include <gtest/gtest.h>

#include "browser/OcclusionRects.h"
#include "browser/SurfaceLayout.h"
#include "fakes/FakeBrowserEngine.h"

using namespace pellora;

namespace {

TEST(OcclusionRectsTest, MergesNeighboursAndKeepsHolesInsideTheBounds) {
    const Size bounds{400, 300};
    struct Case {
        const char* name;
        std::vector<Rect> given;
        std::vector<Rect> expected;
    } cases[] = {
        {"apart", {{0, 0, 10, 10}, {20, 0, 10, 10}}, {{0, 0, 10, 10}, {20, 0, 10, 10}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
        {"half a point apart", {{0, 0, 10, 10}, {10.5, 0, 10, 10}}, {{0, 0, 20.5, 10}}},
        {"just over half a point apart", {{0, 0, 10, 10}, {10.75, 0, 10, 10}}, {{0, 0, 10, 10}, {10.75, 0, 10, 10}}},
        // The third bridges the first two, and its union then reaches the fourth.
        {"chain", {{0, 0, 10, 10}, {30, 0, 10, 10}, {10, 0, 20, 5}, {0, 10, 5, 50}},
         {{0, 0, 40, 60}}},
        {"clipped to the bounds", {{-10, -10, 30, 30}, {390, 290, 50, 50}}, {{0, 0, 20, 20}, {390, 290, 10, 10}}},
        {"outside or empty", {{400, 0, 10, 10}, {0, 0, 0, 10}, {10, 10, 5, -1}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(OcclusionRects::merged(c.given, bounds), c.expected) << c.name;
}

TEST(OcclusionRectsTest, AnUnchangedListDoesNotRebuildTheMask) {
    FakeBrowserSurfaceContainer container;
    container.setFrame(Rect{0, 0, 100, 100});
    OcclusionRects::apply(container, {{0, 0, 10, 10}, {5, 0, 10, 10}});
    EXPECT_EQ(container.maskRebuilds, 1);
    EXPECT_EQ(container.occlusions, (std::vector<Rect>{{0, 0, 15, 10}}));
    // Different pieces, same merged hole.
    OcclusionRects::apply(container, {{0, 0, 15, 10}});
    EXPECT_EQ(container.maskRebuilds, 1);
    OcclusionRects::apply(container, {});
    EXPECT_EQ(container.maskRebuilds, 2);
    EXPECT_TRUE(container.occlusions.empty());
}

TEST(SurfaceLayoutTest, ClampsToTheHostAndFlipsToABottomLeftOrigin) {
    const Size host{800, 600};
    struct Case {
        Rect page;
        Rect frame;
    } cases[] = {
        {{10, 20, 300, 200}, {10, 380, 300, 200}},
        {{-50, 0, 300, 200}, {0, 400, 300, 200}},      // a negative x becomes 0, the width stays
        {{700, 500, 300, 200}, {700, 0, 100, 100}},    // beyond the right and bottom edges
        {{900, 700, 10, 10}, {800, 0, 0, 0}},          // entirely outside
        {{0, 0, -5, 10}, {0, 590, 0, 10}},             // negative sizes become 0
    };
    for (const auto& c : cases) {
        const Rect surface = SurfaceLayout::clamped(c.page, host);
        EXPECT_EQ(SurfaceLayout::hostFrame(surface, host.height), c.frame)
            << c.page.x << "," << c.page.y << " " << c.page.width << "x" << c.page.height;
    }
}

// Subtracting from the host's size and adding back rounds; the frame must still end inside
// the host, down to denormal hosts.
TEST(SurfaceLayoutTest, FramesStayInsideTheHostWhereArithmeticRounds) {
    const struct {
        Size host;
        Rect page;
    } cases[] = {
        {{860.2897789205496, 600}, {199.73874988196002, 0, 1e9, 10}},  // x + (width - x) > width
        {{1.8549431939153973e-67, 5.322725698467471e-308},
         {8.455282358266189e-307, 0, 2.0087204010663752e-139, 3.4732827106537e-310}},
    };
    for (const auto& c : cases) {
        const Rect frame = SurfaceLayout::hostFrame(SurfaceLayout::clamped(c.page, c.host), c.host.height);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.width, c.host.width);
        EXPECT_LE(frame.y + frame.height, c.host.height);
        EXPECT_GT(frame.width, 0);
        EXPECT_GT(frame.height, 0);
    }
}

// Holes cut, flipped, clipped and merged where subtracting and adding back rounds (as it
// does for 199.73874988196002 + (860.2897789205496 - 199.73874988196002)): every hole is the
// one asked for, reaching its surface's edge and ending inside it.
TEST(SurfaceLayoutTest, HolesStayInsideTheSurfaceWhereArithmeticRounds) {
    constexpr double side = 860.2897789205496;
    constexpr double x = 199.73874988196002;
    const Rect surface{0, 0, side, side};
    // One hole, of the expected origin, and with its far edge on the surface's edge (at most
    // a few steps short of it, never past it).
    const auto reachesTheEdge = [&](const std::vector<Rect>& holes, const Rect& expected, const char* what) {
        ASSERT_EQ(holes.size(), 1u) << what;
        const Rect& hole = holes[0];
        EXPECT_EQ(hole.x, expected.x) << what;
        EXPECT_NEAR(hole.y, expected.y, 1e-12) << what;
        EXPECT_NEAR(hole.width, expected.width, 1e-12) << what;
        EXPECT_NEAR(hole.height, expected.height, 1e-12) << what;
        EXPECT_LE(hole.x + hole.width, side) << what;
        EXPECT_LE(hole.y + hole.height, side) << what;
    };
    const Json reachingTheRightEdge{{"x", x}, {"y", 0}, {"width", 1e9}, {"height", 10}};
    const Json flippedToTheTop{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 204.71853643179423}};
    reachesTheEdge(SurfaceLayout::occlusionsWithin(Json::array({reachingTheRightEdge}), surface),
                   Rect{x, side - 10, side - x, 10}, "cut at the right edge");
    reachesTheEdge(SurfaceLayout::occlusionsWithin(Json::array({flippedToTheTop}), surface),
                   Rect{0, side - 204.71853643179423, 10, 204.71853643179423}, "flipped");
    const Size bounds{side, side};
    reachesTheEdge(OcclusionRects::merged({Rect{x, 0, 1e9, 10}}, bounds), Rect{x, 0, side - x, 10},
                   "clipped to the bounds");
    reachesTheEdge(OcclusionRects::merged({Rect{0, 0, 10, 10}, Rect{5, 0, side - 5, 10}}, bounds),
                   Rect{0, 0, side, 10}, "merged");
}

TEST(SurfaceLayoutTest, ReadsRectanglesOnlyWhenEveryPresentPartIsAFiniteNumber) {
    EXPECT_EQ(SurfaceLayout::pageRect(Json{{"x", 1}, {"width", 3.5}}), (Rect{1, 0, 3.5, 0}));
    EXPECT_EQ(SurfaceLayout::pageRect(Json::object()), (Rect{}));
    for (const Json& bad : {Json::array(), Json("x"), Json{{"x", "1"}}, Json{{"y", nullptr}},
                            Json{{"width", std::numeric_limits<double>::infinity()}},
                            Json{{"height", std::numeric_limits<double>::quiet_NaN()}}})
        EXPECT_FALSE(SurfaceLayout::pageRect(bad)) << bad.dump();
}

TEST(SurfaceLayoutTest, OcclusionsAreClippedToTheSurfaceAndOnlyTheFirst32Count) {
    const Rect surface{100, 50, 200, 100};  // page coordinates
    Json occlusions = Json::array({
        Json{{"x", 80}, {"y", 40}, {"width", 40}, {"height", 30}},    // over the top-left corner
        Json{{"x", 290}, {"y", 140}, {"width", 40}, {"height", 40}},  // over the bottom-right corner
        Json{{"x", 0}, {"y", 0}, {"width", 50}, {"height", 50}},      // outside
        Json{{"x", 120}, {"y", 60}, {"width", 0}, {"height", 10}},    // empty
        Json{{"x", "120"}, {"y", 60}, {"width", 10}, {"height", 10}}, // malformed
        Json("not a rectangle"),
    });
    EXPECT_EQ(SurfaceLayout::occlusionsWithin(occlusions, surface),
              (std::vector<Rect>{{0, 80, 20, 20}, {190, 0, 10, 10}}));

    // A flood: the first 32 miss the surface, the 33rd and every later one would hit it.
    Json many = Json::array();
    for (int i = 0; i < 32; ++i) many.push_back(Json{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    for (int i = 32; i < 10000; ++i) many.push_back(Json{{"x", 150}, {"y", 100}, {"width", 10}, {"height", 10}});
    EXPECT_TRUE(SurfaceLayout::occlusionsWithin(many, surface).empty()) << "entries from the 33rd on are ignored";
    EXPECT_TRUE(SurfaceLayout::occlusionsWithin(Json::object(), surface).empty());
}

}  // namespace
