/*
 * Tests UninstallFinalization::finish, which drives validation, waiting, recycling and cleanup
 * only through the callbacks of an Operations struct. FinalizationWorld supplies those callbacks
 * from scripted exit times and hooks and records the name of each mutating call. The tests expect
 * one validation at the start and another just before recycling. They also expect children to be
 * queried only once the parent is gone, the move about a second after the last busy observation, a
 * give-up at 45 virtual seconds, and that any throwing operation stops finish right there, with
 * its error reaching the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Error.h"
#include "finalizer/UninstallFinalization.h"

using namespace pellora;

namespace {

// A scripted world in virtual time: each pause moves the clock by 0.1 seconds. The parent
// and the bundle's children are alive until the given times; every call is recorded.
class FinalizationWorld {
public:
    // Times are in virtual seconds; the default 0 means the process is already gone at the start.
    double parentExitsAt = 0;
    double childExitsAt = 0;
    // Receives the number of earlier validations (0 on the first call), so a case can fail only
    // the second one.
    std::function<void(int call)> onValidate = [](int) {};
    std::function<void()> onChildren = [] {};
    std::function<void()> onRecycle = [] {};
    std::function<void()> onCleanup = [] {};

    std::vector<std::string> calls;
    std::optional<double> recycledAt;
    int ticks = 0;

    // Ten pauses make one second, so the tick count alone sets how far virtual time has moved.
    double now() const { return ticks / 10.0; }

    UninstallFinalization::Operations operations() {
        return {
            .validate = [this] { calls.push_back("validate"); onValidate(validations++); },
            .parentAlive = [this] { return now() < parentExitsAt; },
            .childrenAlive =
                [this] {
                    // Counted before the hook runs, so a hook that throws still counts as a query.
                    ++childrenQueries;
                    onChildren();
                    return now() < childExitsAt;
                },
            .now = [this] { return now(); },
            .pause = [this] { ++ticks; },
            .recycle =
                [this] {
                    calls.push_back("recycle");
                    onRecycle();
                    // Stamped only after onRecycle returns, so a failing recycle leaves recycledAt
                    // empty.
                    recycledAt = now();
                },
            .cleanup = [this] { calls.push_back("cleanup"); onCleanup(); },
        };
    }

    int childrenQueries = 0;

private:
    int validations = 0;
};

// Returns describeError's text for whatever finish throws, or "finished" when it returns normally.
std::string failureOf(FinalizationWorld& world) {
    try {
        UninstallFinalization::finish(world.operations());
    } catch (const std::exception& error) {
        return describeError(error);
    }
    return "finished";
}

}  // namespace

// The parent leaves at 0.5 and the last child at 3.5, so one quiet second more gives a move near
// 4.5. Validation happens at the start and again right before recycle.
TEST(UninstallFinalization, MovesAboutOneSecondAfterTheLastChildIsGone) {
    FinalizationWorld world;
    world.parentExitsAt = 0.5;
    world.childExitsAt = 3.5;  // lingers 3 seconds after the parent

    UninstallFinalization::finish(world.operations());

    ASSERT_TRUE(world.recycledAt.has_value());
    EXPECT_NEAR(*world.recycledAt, 4.5, 0.15);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"validate", "validate", "recycle", "cleanup"}));
}

// The children are quiet from the start, so the move at about 3.0 is the parent's exit at 2.0 plus
// one quiet second. The hook counts any query made before 2.0, and none is expected.
TEST(UninstallFinalization, ChildrenAreOnlyAskedForOnceTheParentIsGone) {
    FinalizationWorld world;
    world.parentExitsAt = 2.0;
    int queriesWhileParentAlive = 0;
    world.onChildren = [&] { queriesWhileParentAlive += world.now() < 2.0 ? 1 : 0; };

    UninstallFinalization::finish(world.operations());

    EXPECT_EQ(queriesWhileParentAlive, 0);
    EXPECT_GT(world.childrenQueries, 0);
    EXPECT_NEAR(*world.recycledAt, 3.0, 0.15);
}

// The hook sets childExitsAt to 1.0 only during [0.8, 0.9), so the query at 0.8 sees a child and
// the one at 0.9 sees none. The quiet second then runs from 0.9, and the move lands near 1.9.
TEST(UninstallFinalization, ABusyObservationRestartsTheQuietPeriod) {
    FinalizationWorld world;
    // Quiet from the start, then a child shows up briefly at 0.8 s.
    world.onChildren = [&] { world.childExitsAt = world.now() >= 0.8 && world.now() < 0.9 ? 1.0 : 0; };

    UninstallFinalization::finish(world.operations());

    EXPECT_NEAR(*world.recycledAt, 1.9, 0.15);
}

// The children never exit, so finish throws after 45 virtual seconds. Only the first validation
// has run and nothing is recycled.
TEST(UninstallFinalization, GivesUpAfterFortyFiveSecondsWithoutMoving) {
    FinalizationWorld world;
    world.childExitsAt = 1e9;

    EXPECT_EQ(failureOf(world),
              "Pellora processes did not exit. The App was not moved. Quit Pellora and move it to "
              "the Trash manually.");
    EXPECT_NEAR(world.now(), 45.0, 0.15);
    EXPECT_EQ(world.calls, std::vector<std::string>{"validate"});
}

TEST(UninstallFinalization, EachFailureEndsFinishWhereItHappens) {
    struct Case {
        const char* name;
        std::function<void(FinalizationWorld&)> arrange;
        std::vector<std::string> calls;
    };
    const auto fail = [] { throw Error("Test", 1, "boom"); };
    // Each case lists the calls made before finish stopped. A failing child listing stops right
    // after the first validation, since child queries sit between the two validations.
    const std::vector<Case> cases{
        {"bundle invalid at the start", [&](auto& w) { w.onValidate = [&](int) { fail(); }; },
         {"validate"}},
        {"bundle replaced during the wait",
         [&](auto& w) { w.onValidate = [&](int call) { if (call == 1) fail(); }; },
         {"validate", "validate"}},
        {"child listing fails", [&](auto& w) { w.onChildren = fail; }, {"validate"}},
        {"recycle fails", [&](auto& w) { w.onRecycle = fail; }, {"validate", "validate", "recycle"}},
        {"cleanup fails", [&](auto& w) { w.onCleanup = fail; },
         {"validate", "validate", "recycle", "cleanup"}},
    };
    for (const auto& testCase : cases) {
        FinalizationWorld world;
        testCase.arrange(world);
        EXPECT_EQ(failureOf(world), "boom") << testCase.name;
        EXPECT_EQ(world.calls, testCase.calls) << testCase.name;
    }
}

// Without the flag, only the cache and config folders are listed. With it, the data and state
// folders follow in that order, each being its XDG base joined with "pellora". The explicit XDG
// variables take precedence over HOME.
TEST(UninstallFinalization, DesktopPathsGrowWithDeleteData) {
    const XdgPlaces places({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_CONFIG_HOME", "/k"},
                            {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}});
    const std::vector<std::filesystem::path> always{"/c/pellora", "/k/pellora"};
    auto all = always;
    all.emplace_back("/d/pellora");
    all.emplace_back("/s/pellora");
    EXPECT_EQ(UninstallFinalization::desktopPaths(places, false), always);
    EXPECT_EQ(UninstallFinalization::desktopPaths(places, true), all);
}
