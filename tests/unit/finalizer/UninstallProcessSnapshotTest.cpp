/*
 * Tests UninstallProcessSnapshot::appProcesses against a FakeProcessTable that the test writes,
 * with a real bundle on disk and the application as process 50. Processes run from inside the
 * bundle are returned in ascending PID order, leaving out the finalizer's own PID 99, zombies and
 * those with another uid. Hidden processes, whose executable can't be read, are placed by
 * arguments that resolve into the bundle, by a command name matching a bundle executable, or by a
 * parent already placed. Listing or inspection failures throw with fixed messages.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "fakes/FakeProcessTable.h"
#include "finalizer/UninstallProcessSnapshot.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

constexpr pid_t kApplication = 50;

// A bundle on disk (the hidden-executable rule looks into it) and a process table the
// test writes; the finalizer itself is process 99.
class UninstallProcessSnapshotTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    std::filesystem::path bundle = makeBundle(temp.path() / "Applications");
    std::string app = bundle.string();
    FakeProcessTable table;

    // Writes an executable helper into the bundle so that its name can be matched by a hidden
    // process's command name.
    void SetUp() override {
        table.ownPid = 99;
        table.add(kApplication, 1, app + "/Contents/MacOS/Pellora");
        writeFile(bundle / "Contents/Helpers/pellora-uninstall-finalizer", "");
        std::filesystem::permissions(bundle / "Contents/Helpers/pellora-uninstall-finalizer",
                                     std::filesystem::perms::owner_all);
    }

    // Registers a process under the placeholder path "/hidden" and marks it hidden, so only its
    // arguments, command name or parent can place it.
    FakeProcessTable::Process& addHidden(pid_t pid, pid_t parent, std::vector<std::string> arguments,
                                         std::string commandName) {
        auto& process = table.add(pid, parent, "/hidden");
        process.arguments = std::move(arguments);
        process.commandName = std::move(commandName);
        table.hidden.insert(pid);
        return process;
    }

    std::vector<pid_t> inside() { return UninstallProcessSnapshot::appProcesses(app, kApplication, table); }

    std::string failure() {
        try {
            inside();
        } catch (const std::exception& error) {
            return describeError(error);
        }
        return "listed";
    }
};

}  // namespace

// PID 11's path begins with the bundle path but continues with "2", so a match must end at a path
// separator. Zombie 13, root-owned 14 and the finalizer's own 99 are dropped, leaving {12, 50}.
TEST_F(UninstallProcessSnapshotTest, FindsProcessesRunningFromInsideTheBundle) {
    table.add(10, 1, "/usr/bin/bash");
    table.add(11, 1, app + "2/Contents/MacOS/Other");  // a sibling whose name extends the bundle's
    table.add(12, 1, app + "/Contents/Helpers/tool");
    table.add(13, 1, app + "/Contents/MacOS/Pellora").info.zombie = true;
    table.add(14, 1, app + "/Contents/MacOS/Pellora").info.uid = 0;
    table.add(99, 1, app + "/Contents/Helpers/finalizer");  // itself

    EXPECT_EQ(inside(), (std::vector<pid_t>{12, kApplication}));
}

TEST_F(UninstallProcessSnapshotTest, PlacesProcessesWhoseExecutableIsHidden) {
    addHidden(20, 1, {"/usr/bin/ssh-agent", "-D"}, "ssh-agent");                         // someone else's
    addHidden(21, 1, {"/usr/bin/python3", app + "/Contents/Resources/../MacOS/tool"}, "python3");  // (a)
    std::filesystem::create_directory_symlink(bundle / "Contents", temp.path() / "link");
    addHidden(22, 1, {(temp.path() / "link/MacOS/tool").string()}, "tool");             // (a) through a link
    // The command name is the helper's file name cut to 15 bytes, and it still matches.
    addHidden(23, 1, {"pellora-uninstall-finalizer"}, "pellora-uninsta");               // (c) 15 bytes
    // Being a shorter prefix of the helper's name does not place a process.
    addHidden(24, 1, {"pellora"}, "pellora");  // a name of no executable in the bundle
    addHidden(25, 26, {"agent"}, "agent");     // (b): its parent 26 is a child of the application
    // PID 25 is placed through 26, which is placed through the application, so placement follows
    // the parent chain. It does so even though 25 was added first.
    addHidden(26, kApplication, {"agent"}, "agent");
    addHidden(27, 12, {"worker"}, "worker");   // (b): its parent runs from the bundle
    // PID 12 is added after its hidden child 27, and 27 is still placed, so the order of the table
    // does not matter.
    table.add(12, 1, app + "/Contents/Helpers/tool");
    table.add(28, 1, "/usr/bin/gpg-agent");
    addHidden(29, 28, {"child"}, "child");     // a child of someone else's agent

    // PIDs 20, 24, 28 and 29 stay out, and the rest are sorted ascending, so 50 comes last.
    EXPECT_EQ(inside(), (std::vector<pid_t>{12, 21, 22, 23, 25, 26, 27, kApplication}));
}

// Once the bundle holds a set-gid file, a hidden process that no rule can place makes the listing
// throw instead of being skipped. A hidden process placed through its parent is still fine.
TEST_F(UninstallProcessSnapshotTest, ABundleWithPrivilegedFilesRefusesUnplacedHiddenProcesses) {
    writeFile(bundle / "Contents/Helpers/elevate", "");
    std::filesystem::permissions(bundle / "Contents/Helpers/elevate",
                                 std::filesystem::perms::owner_all | std::filesystem::perms::set_gid);
    addHidden(30, kApplication, {"agent"}, "agent");  // placed by its parent: fine
    EXPECT_EQ(inside(), (std::vector<pid_t>{30, kApplication}));

    addHidden(31, 1, {"/usr/bin/ssh-agent"}, "ssh-agent");
    EXPECT_EQ(failure(), "Could not inspect process 31. App retained for safety.");
}

// A count of 0 or -1 and a failed or buffer-filling listing of 1025 entries throw, as does an
// unreadable record or an executable that never appears. A process that turns zombie, stays in
// exit, or is missing from the table is tolerated, so the call returns.
TEST_F(UninstallProcessSnapshotTest, ListingAndInspectionFailures) {
    struct Case {
        const char* name;
        std::function<void(FakeProcessTable&)> arrange;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no processes counted", [](auto& t) { t.countOverride = 0; }, "Could not inspect running processes."},
        {"count fails", [](auto& t) { t.countOverride = -1; }, "Could not inspect running processes."},
        {"listing fails", [](auto& t) { t.listFails = true; }, "Process list is unavailable or changed too quickly."},
        {"listing fills the buffer",
         [](auto& t) {
             t.countOverride = 1;
             t.listOverride = std::vector<std::int32_t>(1025, kApplication);
         },
         "Process list is unavailable or changed too quickly."},
        {"record unreadable for a live process", [](auto& t) { t.scriptedInfo[kApplication] = {std::nullopt}; },
         "Could not inspect process 50. App retained for safety."},
        {"no executable even after the exit grace", [](auto& t) { t.failingLookups[kApplication] = 100; },
         "Could not inspect process 50. App retained for safety."},
        {"an exiting process that becomes a zombie",
         [](auto& t) {
             t.failingLookups[kApplication] = 3;
             t.exitsAfterLookups.insert(kApplication);
         },
         "listed"},
        {"a process still inside exit after the grace",
         [](auto& t) {
             t.failingLookups[kApplication] = 100;
             t.processes[kApplication].info.exiting = true;
         },
         "listed"},
        {"a process that is gone before its record is read",
         [](auto& t) { t.listOverride = std::vector<std::int32_t>{kApplication, 77}; }, "listed"},
    };
    for (const auto& testCase : cases) {
        // Each case starts from a table whose only process, the application PID, runs outside the
        // bundle, so "listed" just means nothing was thrown.
        FakeProcessTable fresh;
        fresh.ownPid = 99;
        fresh.add(kApplication, 1, "/usr/bin/bash");
        table = fresh;
        testCase.arrange(table);
        EXPECT_EQ(failure(), testCase.expected) << testCase.name;
    }
}
