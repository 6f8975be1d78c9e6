#include <gtest/gtest.h>

#include "engine/DescendantTracker.h"
#include "fakes/FakeProcessTable.h"

using namespace pellora;

namespace {

Identity identityOf(const FakeProcessTable& table, std::int32_t pid) { return table.processes.at(pid).info.identity(); }

// Both ways of looking: through the kernel's lists of children, and by listing every id.
class DescendantTrackerTest : public ::testing::TestWithParam<bool> {
protected:
    FakeProcessTable table;

    void SetUp() override {
        table.childrenUnlisted = GetParam();
        table.add(10, 1, "/usr/bin/unrelated");
    }
};

TEST_P(DescendantTrackerTest, FollowsNewDescendantsAndKeepsOrphans) {
    DescendantTracker tracker(table);
    table.add(20, 1, "/bin/sh");
    tracker.follow(identityOf(table, 20));
    table.add(21, 20, "/bin/sh");
    table.add(22, 21, "/bin/sleep");  // a grandchild, perhaps listed before its parent
    table.add(23, 10, "/bin/sleep");  // a new child of an unrelated process
    table.add(24, 20, "/bin/true").info.zombie = true;
    tracker.look();
    EXPECT_EQ(tracker.followed(), (UpdateProcessTree::IdentitySet{identityOf(table, 20), identityOf(table, 21),
                                                                   identityOf(table, 22)}));

    // The intermediate process exits and its child is handed to init: still followed, and so
    // is a child it starts afterwards.
    const auto grandchild = identityOf(table, 22);
    table.processes.erase(21);
    table.processes.at(22).info.parent = 1;
    table.add(25, 22, "/bin/sleep");
    tracker.look();
    EXPECT_TRUE(tracker.followed().contains(grandchild));
    EXPECT_TRUE(tracker.followed().contains(identityOf(table, 25)));
    EXPECT_EQ(tracker.followed().size(), 4u);
}

TEST_P(DescendantTrackerTest, ProcessesOfOtherUsersAreNotFollowed) {
    DescendantTracker tracker(table);
    table.add(20, 1, "/bin/sh");
    tracker.follow(identityOf(table, 20));
    table.add(21, 20, "/usr/bin/sudo").info.uid = 0;
    tracker.look();
    EXPECT_EQ(tracker.followed().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Looks, DescendantTrackerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByListing" : "ByChildren"; });

TEST(DescendantTrackerChildrenTest, ANewcomerWithTheIdOfAFollowedProcessBringsNoChildren) {
    FakeProcessTable table;
    DescendantTracker tracker(table);
    table.add(20, 1, "/bin/sh", 1000);
    tracker.follow(identityOf(table, 20));
    tracker.look();
    table.add(20, 1, "/usr/bin/stranger", 2000);  // the id passed to another process
    table.add(21, 20, "/bin/sleep", 2001);
    tracker.look();
    EXPECT_FALSE(tracker.followed().contains(identityOf(table, 21)));
}

}  // namespace
