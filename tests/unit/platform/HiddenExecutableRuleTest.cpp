/*
 * Checks two parts of HiddenExecutableRule. A directory counts as holding privileged files once a
 * file in it carries file capabilities. The static parent-chain walk over a process table finds a
 * matching ancestor, yet ends on a cycle or at a process with no row.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/xattr.h>

#include <cerrno>

#include "fakes/FakeProcessTable.h"
#include "platform/posix/HiddenExecutableRule.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;

TEST(HiddenExecutableRule, AFileWithCapabilitiesMakesTheDirectoryPrivileged) {
    TemporaryDirectory temp;
    const auto tool = temp.path() / "bin/tool";
    writeFile(tool, "");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // This runs before any attribute is set, so even a run that skips later proves that a plain
    // owner-executable file is not enough.
    EXPECT_FALSE(HiddenExecutableRule(temp.path()).directoryHoldsPrivilegedFiles());

    // cap_net_bind_service=p, in the kernel's version 2 layout.
    vfs_cap_data capabilities{};
    capabilities.magic_etc = VFS_CAP_REVISION_2;
    capabilities.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    // Setting security.capability needs extended attributes and the right to set file
    // capabilities; without them the positive half is skipped rather than failed.
    if (::setxattr(tool.c_str(), "security.capability", &capabilities, sizeof capabilities, 0) != 0) {
        GTEST_SKIP() << "cannot set file capabilities here: " << std::strerror(errno);
    }
    EXPECT_TRUE(HiddenExecutableRule(temp.path()).directoryHoldsPrivilegedFiles());
}

TEST(HiddenExecutableRule, TheParentChainStopsAtTheTopAndAtLoops) {
    FakeProcessTable table;
    table.add(30, 1, "/a");
    table.add(40, 30, "/b");
    table.add(60, 61, "/c");
    table.add(61, 60, "/d");  // a loop, as a table read across a reuse could show
    const auto is30 = [](std::int32_t pid) { return pid == 30; };

    EXPECT_TRUE(HiddenExecutableRule::parentChainReaches(table, 40, is30));
    EXPECT_FALSE(HiddenExecutableRule::parentChainReaches(table, 60, is30));
    // Pid 1 has no row of its own, so the walk from it ends at once without a match.
    EXPECT_FALSE(HiddenExecutableRule::parentChainReaches(table, 1, is30));
}
