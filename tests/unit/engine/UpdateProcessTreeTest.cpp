/*
 * Covers UpdateProcessTree. snapshot() reads the process table into entries, tree() selects
 * entries under an installation directory or matching seed identities plus their descendants,
 * processes() combines the two, and signal() and terminate() send the signals. Everything runs
 * against a fake process table on a virtual event loop. runTerminate starts terminate on the
 * fixture's queue for /opt/engine with 6 and 12, which the escalation tests show act as a 6 s
 * grace and a 12 s deadline. It then steps virtual time until terminate ends. Failures are Errors
 * whose texts the tests compare.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "base/Task.h"
#include "base/VirtualEventLoop.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeWorkQueue.h"
#include "engine/UpdateProcessTree.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

class UpdateProcessTreeTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    UpdateProcessTree tree{table};
    FakeWorkQueue queue;

    // Checks the Pellora.Update domain and code 1 before returning the message; an exception of
    // any other type propagates.
    std::string snapshotError() {
        try {
            tree.snapshot();
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Pellora.Update");
            EXPECT_EQ(error.code(), 1);
            return error.localizedDescription();
        }
        return "no error";
    }

    // Dereferences without a check, so it is only for ids present in the table.
    Identity identityOf(std::int32_t pid) { return *tree.identity(pid); }

    // Runs terminate to its end in virtual time; returns its error text ("" on success).
    std::string runTerminate(UpdateProcessTree::IdentitySet seeds, Duration budget = 30s) {
        std::string outcome = "running";
        spawn([](UpdateProcessTree& tree, FakeWorkQueue& queue, UpdateProcessTree::IdentitySet seeds,
                 std::string& out) -> Task<void> {
            try {
                co_await tree.terminate(queue, std::filesystem::path("/opt/engine"), seeds, 6, 12);
                out = "";
            } catch (const Error& error) {
                out = error.localizedDescription();
            }
        }(tree, queue, std::move(seeds), outcome));
        // Each step drains ready work and only then advances 10 ms, so measured durations are
        // multiples of 10 ms. outcome leaves "running" only when the coroutine finishes.
        for (Duration spent{0}; outcome == "running" && spent < budget; spent += 10ms) {
            loop.runUntilIdle();
            if (outcome == "running") loop.advance(10ms);
        }
        return outcome;
    }
};

// A zero count fails outright. A count of 1 leaves room for 1025 ids, and a list that fills all of
// it counts as incomplete, the same text a failing list call gives.
TEST_F(UpdateProcessTreeTest, SnapshotListingFailuresRaiseTheirTexts) {
    table->add(10, 1, "/opt/t/a");
    table->countOverride = 0;
    EXPECT_EQ(snapshotError(), "Cannot inspect local processes.");

    table->countOverride = 1;  // room for 1025 ids
    table->listOverride = std::vector<std::int32_t>(1025, 10);
    EXPECT_EQ(snapshotError(), "Cannot obtain a complete process list.");

    table->listOverride.reset();
    table->listFails = true;
    EXPECT_EQ(snapshotError(), "Cannot obtain a complete process list.");
}

// Only 10 survives: 5 is the test's own process, 11 a zombie, 12 owned by uid 0 and 13 a kernel
// thread, 14 is gone, and 0 and -3 are not process ids. The identity carries the fake's default
// start time 1000.
TEST_F(UpdateProcessTreeTest, SnapshotSkipsVanishedForeignZombieAndOwnProcesses) {
    table->ownPid = 5;
    table->add(5, 1, "/opt/t/self");
    table->add(10, 1, "/opt/t/kept");
    table->add(11, 1, "/opt/t/zombie").info.zombie = true;
    table->add(12, 1, "/opt/t/foreign").info.uid = 0;
    table->add(13, 1, "/opt/t/kworker").info.kernelThread = true;
    // Listed, then gone before inspection: info fails and the probe says "no such process".
    table->listOverride = std::vector<std::int32_t>{5, 10, 11, 12, 13, 14, 0, -3};

    auto entries = tree.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].identity, (Identity{10, 1000, 0}));
    EXPECT_EQ(entries[0].parent, 1);
    EXPECT_EQ(entries[0].executable, "/opt/t/kept");
    EXPECT_FALSE(entries[0].hidden);
}

// A hidden executable comes back as an empty path, with the arguments and command name kept as
// clues for later placement.
TEST_F(UpdateProcessTreeTest, SnapshotKeepsTheCluesOfAHiddenExecutable) {
    auto& agent = table->add(15, 1, "/usr/bin/ssh-agent");
    agent.arguments = {"ssh-agent", "-D"};
    agent.commandName = "ssh-agent";
    table->hidden = {15};

    auto entries = tree.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].executable, "");
    ASSERT_TRUE(entries[0].hidden);
    EXPECT_EQ(entries[0].hidden->arguments, agent.arguments);
    EXPECT_EQ(entries[0].hidden->commandName, "ssh-agent");
}

// An unreadable record for a process the probe still finds is an error naming the id, not a skip.
TEST_F(UpdateProcessTreeTest, UnreadableLiveProcessAbortsTheSnapshot) {
    table->add(10, 1, "/opt/t/a");
    table->scriptedInfo[10] = {std::nullopt};  // record unreadable, but the probe finds it
    EXPECT_EQ(snapshotError(), "Cannot inspect process 10.");
}

// failingLookups counts the executable lookups that fail before one succeeds, and two failures are
// absorbed by the retry. With 100 failures the process is skipped only if it is exiting or turns
// zombie; otherwise snapshot throws.
TEST_F(UpdateProcessTreeTest, AMissingExecutableGetsTheExitingProcessAMoment) {
    struct Case {
        const char* name;
        int failingLookups;
        bool turnsZombie;
        bool exiting;
        std::string outcome;  // the entry's executable, "skipped", or the error
    };
    const Case cases[] = {
        {"shows its executable on a second look", 2, false, false, "/opt/t/a"},
        {"becomes a zombie during the moment", 3, true, true, "skipped"},
        {"is still inside exit after the moment", 100, false, true, "skipped"},
        {"stays without an executable", 100, false, false, "Cannot verify executable ownership for process 10."},
    };
    for (const auto& testCase : cases) {
        table->processes.clear();
        table->add(10, 1, "/opt/t/a").info.exiting = testCase.exiting;
        table->failingLookups = {{10, testCase.failingLookups}};
        table->exitsAfterLookups.clear();
        if (testCase.turnsZombie) table->exitsAfterLookups.insert(10);
        std::string outcome;
        try {
            auto entries = tree.snapshot();
            outcome = entries.empty() ? "skipped" : entries[0].executable;
        } catch (const Error& error) {
            outcome = error.localizedDescription();
        }
        EXPECT_EQ(outcome, testCase.outcome) << testCase.name;
    }
}

TEST_F(UpdateProcessTreeTest, ReusedIdBetweenReadsIsSkipped) {
    table->add(10, 1, "/opt/t/a", 2000);
    ProcessInfo before = table->processes[10].info;
    before.startSeconds = 1999;
    // The first read gives start 1999 and the re-read gives 2000. The mismatch marks the id as
    // reused, so the entry is dropped.
    table->scriptedInfo[10] = {before};  // first read: the old process; re-read: the new one
    EXPECT_TRUE(tree.snapshot().empty());
}

// Under /opt/app, 20 is taken by its path and 21 and 22 as its descendants. 30's /opt/app-2 shares
// the string prefix but not the directory, so it stays out. Seed {40,1,0} adds 40 and its child
// 41, and 50 is unrelated.
TEST_F(UpdateProcessTreeTest, TreeFollowsSeedsPrefixesAndDescendants) {
    using Entry = UpdateProcessTree::Entry;
    std::vector<Entry> entries = {
        {{20, 1, 0}, 1, "/opt/app/bin/server"},
        {{21, 1, 0}, 20, "/usr/bin/node"},         // child of an installation process
        {{22, 1, 0}, 21, "/usr/bin/sleep"},        // grandchild
        {{30, 1, 0}, 1, "/opt/app-2/bin/server"},  // sibling whose name extends the prefix
        {{40, 1, 0}, 1, "/usr/bin/seeded"},
        {{41, 1, 0}, 40, "/usr/bin/child"},
        {{50, 1, 0}, 1, "/usr/bin/unrelated"},
    };
    auto found = UpdateProcessTree::tree(entries, std::filesystem::path("/opt/app"), {{40, 1, 0}});
    EXPECT_EQ(found, (UpdateProcessTree::IdentitySet{{20, 1, 0}, {21, 1, 0}, {22, 1, 0}, {40, 1, 0}, {41, 1, 0}}));

    // Without a root only seeds count; a seed whose start time differs is another process.
    found = UpdateProcessTree::tree(entries, std::nullopt, {{40, 2, 0}, {50, 1, 0}});
    // {40,2,0} matches no entry because 40 is recorded with start 1, so only the seed 50 remains.
    EXPECT_EQ(found, (UpdateProcessTree::IdentitySet{{50, 1, 0}}));
}

// With no set-user-id file present, 20 is placed by an argument under root, 21 by an argument
// naming a file in runtime, and 22 by its parent 21. 23 and 24 stay out; 24's engine-2 is only a
// sibling of root.
TEST_F(UpdateProcessTreeTest, TreePlacesHiddenExecutablesByTheirClues) {
    using Entry = UpdateProcessTree::Entry;
    pellora::testing::TemporaryDirectory temp;
    const auto root = temp.path() / "engine";
    pellora::testing::writeFile(root / "runtime/pellora-engine-server", "");
    std::filesystem::permissions(root / "runtime/pellora-engine-server", std::filesystem::perms::owner_all);
    const auto hidden = [](std::vector<std::string> arguments, std::string name) {
        return std::optional<HiddenProcessClues>(HiddenProcessClues{std::move(arguments), std::move(name)});
    };
    const std::vector<Entry> entries = {
        {{20, 1, 0}, 1, "", hidden({"node", (root / "server.js").string()}, "node")},   // argument inside
        {{21, 1, 0}, 1, "", hidden({"pellora-engine-server"}, "pellora-engine-")},      // short name
        {{22, 1, 0}, 21, "", hidden({"helper"}, "helper")},                            // child of one inside
        {{23, 1, 0}, 1, "", hidden({"/usr/bin/ssh-agent", "-D"}, "ssh-agent")},         // someone else's
        {{24, 1, 0}, 1, "", hidden({(temp.path() / "engine-2/x").string()}, "x")},      // sibling directory
    };
    EXPECT_EQ(UpdateProcessTree::tree(entries, root, {}),
              (UpdateProcessTree::IdentitySet{{20, 1, 0}, {21, 1, 0}, {22, 1, 0}}));

    // A set-user-id file in the installation could start a process that shows no clue.
    pellora::testing::writeFile(root / "bin/elevate", "");
    std::filesystem::permissions(root / "bin/elevate", std::filesystem::perms::owner_all |
                                                           std::filesystem::perms::set_uid);
    try {
        UpdateProcessTree::tree(entries, root, {});
        ADD_FAILURE() << "an unplaced hidden process was skipped";
    } catch (const Error& error) {
        // The error names 23, one of the hidden entries that nothing placed.
        EXPECT_STREQ(error.what(), "Cannot verify executable ownership for process 23.");
    }
}

// Runs once with kernel child lists and once without, so descendants must be found either way. 20
// is under root and 21 to 23 follow through parentage, while zombie 24 and the 30 branch stay out.
// Erasing 20 leaves hidden 22 with no placing ancestor, so processes throws.
TEST_F(UpdateProcessTreeTest, ProcessesFollowDescendantsThatRunFromOutside) {
    pellora::testing::TemporaryDirectory temp;
    const auto root = temp.path() / "engine";
    pellora::testing::writeFile(root / "bin/server", "");
    // With a set-user-id file inside, a hidden process that no clue or parent places is an error.
    pellora::testing::writeFile(root / "bin/elevate", "");
    std::filesystem::permissions(root / "bin/elevate",
                                 std::filesystem::perms::owner_all | std::filesystem::perms::set_uid);
    std::filesystem::create_directories(temp.path() / "other");
    // Children found through the kernel's lists of them, and by every process's parent.
    for (const bool childrenUnlisted : {false, true}) {
        SCOPED_TRACE(childrenUnlisted ? "children unlisted" : "children listed");
        table->processes.clear();
        table->childrenUnlisted = childrenUnlisted;
        table->add(20, 1, (root / "bin/server").string());
        table->add(21, 20, "/usr/bin/node");    // child outside the directory
        table->add(22, 21, "/usr/bin/helper");  // hidden grandchild, placed only through the child
        table->add(23, 22, "/usr/bin/helper");  // its child, visible again
        table->add(24, 23, "/usr/bin/helper").info.zombie = true;
        table->add(30, 1, "/usr/bin/unrelated");
        table->add(31, 30, "/usr/bin/unrelated");
        table->hidden = {22};
        EXPECT_EQ(tree.processes(root, {}),
                  (UpdateProcessTree::IdentitySet{identityOf(20), identityOf(21), identityOf(22), identityOf(23)}));
        // A seed outside the directory brings its descendants along.
        EXPECT_EQ(tree.processes(temp.path() / "other", {identityOf(30)}),
                  (UpdateProcessTree::IdentitySet{identityOf(30), identityOf(31)}));

        table->processes.erase(20);
        try {
            tree.processes(root, {});
            ADD_FAILURE() << "an unplaced hidden process was skipped";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Cannot verify executable ownership for process 22.");
        }
    }
}

// '/', a symlink to '/' and '/tmp/..' must each be refused. The link's name includes the pid so
// that concurrent runs do not collide.
TEST_F(UpdateProcessTreeTest, ProcessesRefusesTheFilesystemRoot) {
    auto dir = std::filesystem::temp_directory_path() / ("root-link-" + std::to_string(::getpid()));
    std::filesystem::remove(dir);
    std::filesystem::create_directory_symlink("/", dir);
    for (const auto& under : {std::filesystem::path("/"), dir, std::filesystem::path("/tmp/..")}) {
        try {
            tree.processes(under, {});
            ADD_FAILURE() << under << " accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Cannot use the filesystem root as an Engine installation.");
        }
    }
    std::filesystem::remove(dir);
}

// 10's start 999 differs from the table's 1000, 11 is a zombie and 13 is absent, so only 12 is
// signalled. ESRCH is ignored, while EPERM raises an Error carrying the system message.
TEST_F(UpdateProcessTreeTest, SignalNeverHitsAReusedOrForeignId) {
    table->add(10, 1, "/opt/t/a", 1000);
    table->add(11, 1, "/opt/t/b", 1000).info.zombie = true;
    table->add(12, 1, "/opt/t/c", 1000);
    table->signalErrors[12] = ESRCH;  // exited just now: silent
    tree.signal({{10, 999, 0}, {11, 1000, 0}, {12, 1000, 0}, {13, 1, 0}}, SIGTERM);
    EXPECT_EQ(table->signalsSent, (std::vector<std::pair<std::int32_t, int>>{{12, SIGTERM}}));

    table->signalErrors[12] = EPERM;
    try {
        tree.signal({{12, 1000, 0}}, SIGKILL);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Cannot stop process 12: Operation not permitted.");
    }
}

TEST_F(UpdateProcessTreeTest, TerminateWithNothingRunningEndsAfterTwoQuietPasses) {
    const auto started = loop.uptime();
    // With nothing found, the two quiet passes take exactly 100 ms and send nothing.
    EXPECT_EQ(runTerminate({}), "");
    EXPECT_EQ(loop.uptime() - started, 100ms);
    EXPECT_TRUE(table->signalsSent.empty());
}

// Both processes get SIGTERM and ignore it, and after the 6 s grace both get SIGKILL, which ends
// them. The two quiet passes then follow within 300 ms.
TEST_F(UpdateProcessTreeTest, TerminateEscalatesToKillAfterTheGrace) {
    table->add(10, 1, "/opt/engine/bin/server");
    table->add(11, 10, "/usr/bin/worker");  // a descendant outside the directory
    table->fatalSignals = {SIGKILL};        // SIGTERM is ignored
    const auto started = loop.uptime();
    EXPECT_EQ(runTerminate({}), "");
    auto sent = table->signalsSent;
    ASSERT_EQ(sent.size(), 4u);
    // A multiset, because the order within one pass is not fixed.
    std::multiset<std::pair<std::int32_t, int>> got(sent.begin(), sent.end());
    EXPECT_EQ(got, (std::multiset<std::pair<std::int32_t, int>>{
                       {10, SIGTERM}, {11, SIGTERM}, {10, SIGKILL}, {11, SIGKILL}}));
    // SIGKILL in the first pass at or after 6 s, then two quiet passes.
    EXPECT_GE(loop.uptime() - started, 6s);
    EXPECT_LE(loop.uptime() - started, 6s + 300ms);
}

TEST_F(UpdateProcessTreeTest, TerminateFollowsASeedThatLeftTheDirectory) {
    table->add(10, 1, "/elsewhere/moved");
    table->fatalSignals = {SIGTERM};
    // The seed runs outside /opt/engine, yet it is still signalled and the run succeeds.
    EXPECT_EQ(runTerminate({identityOf(10)}), "");
    EXPECT_EQ(table->signalsSent, (std::vector<std::pair<std::int32_t, int>>{{10, SIGTERM}}));
}

// 10 survives both signals, so terminate gives up at the 12 s deadline with the error text.
TEST_F(UpdateProcessTreeTest, TerminateGivesUpAtTheDeadline) {
    table->add(10, 1, "/opt/engine/bin/server");
    table->fatalSignals = {SIGTERM, SIGKILL};
    table->unkillable = {10};
    const auto started = loop.uptime();
    EXPECT_EQ(runTerminate({}), "Local processes did not stop. The update was not installed.");
    EXPECT_GE(loop.uptime() - started, 12s);
    EXPECT_LE(loop.uptime() - started, 12s + 200ms);
}

// Equality and ordering use all three fields, so the set drops the repeated base but keeps
// {10,5,8}.
TEST_F(UpdateProcessTreeTest, IdentitiesCompareOnAllThreeFields) {
    const Identity base{10, 5, 7};
    EXPECT_EQ(base, (Identity{10, 5, 7}));
    EXPECT_NE(base, (Identity{10, 5, 8}));
    EXPECT_NE(base, (Identity{10, 6, 7}));
    EXPECT_NE(base, (Identity{11, 5, 7}));
    EXPECT_LT(base, (Identity{10, 5, 8}));
    UpdateProcessTree::IdentitySet set{base, {10, 5, 8}, base};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
