/*
 * Tests UpdateProcessTree and LinuxProcessTable against real child processes. Copies of system
 * programs are installed under a temporary directory so that processes run from inside it. The
 * tests check snapshots, per-directory process sets, identity-checked signalling, terminate
 * escalation and the parsing of /proc stat records. ListingWithExtras passes every call to a real
 * LinuxProcessTable but appends chosen ids to listProcesses, so a test can feed the tree an id
 * whose process has already been reaped. TearDown kills and reaps each child the fixture started.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "ProcessTestSupport.h"
#include "support/DriveTask.h"
#include "engine/UpdateProcessTree.h"

using namespace pellora;
using namespace pellora::integration;
using namespace pellora::testing;

namespace {

// The real table, except that its listing also names ids the test chose (for example
// one whose process has just been reaped).
class ListingWithExtras final : public ProcessTable {
public:
    // Public so that tests can call LinuxProcessTable directly, for sight and children, while tree
    // goes through the wrapped listing.
    LinuxProcessTable real;
    std::vector<std::int32_t> extras;
    std::uint32_t currentUserId() const override { return real.currentUserId(); }
    std::int32_t currentProcessId() const override { return real.currentProcessId(); }
    int countProcesses(std::uint32_t uid) override { return real.countProcesses(uid); }
    std::optional<std::vector<std::int32_t>> listProcesses(std::uint32_t uid, std::size_t capacity) override {
        auto ids = real.listProcesses(uid, capacity);
        // Extras are appended only when the real listing succeeded; a failed listing stays nullopt
        // rather than becoming just the extras.
        if (ids) ids->insert(ids->end(), extras.begin(), extras.end());
        return ids;
    }
    std::optional<std::vector<std::int32_t>> processIds() override { return real.processIds(); }
    std::optional<ProcessInfo> info(std::int32_t pid) override { return real.info(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override { return real.executablePath(pid); }
    std::optional<ProcessSighting> sight(std::int32_t pid) override { return real.sight(pid); }
    bool executableHidden(std::int32_t pid) override { return real.executableHidden(pid); }
    std::optional<std::vector<std::string>> commandLine(std::int32_t pid) override { return real.commandLine(pid); }
    std::optional<std::string> commandName(std::int32_t pid) override { return real.commandName(pid); }
    bool listsChildren() const override { return real.listsChildren(); }
    std::optional<std::vector<std::int32_t>> children(std::int32_t pid) override { return real.children(pid); }
    bool exists(std::int32_t pid) override { return real.exists(pid); }
    int sendSignal(const ProcessIdentity& target, int signal) override { return real.sendSignal(target, signal); }
};

class ProcessTreeTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    TempDir temp;
    std::shared_ptr<LinuxProcessLauncher> launcher = std::make_shared<LinuxProcessLauncher>();
    std::shared_ptr<ListingWithExtras> table = std::make_shared<ListingWithExtras>();
    // Built from table, so table must be declared first; members are initialised in declaration
    // order.
    UpdateProcessTree tree{table};
    ThreadWorkQueue queue{WorkQueue::Priority::utility};
    std::vector<std::unique_ptr<ChildProcess>> children;

    void TearDown() override {
        for (auto& child : children) {
            child->sendSignal(SIGKILL);
            child->waitUntilExit();
        }
    }

    // Copies a system program into `dir` so processes run from inside it.
    std::filesystem::path install(const std::string& dir, const char* program) {
        // For example, install("app/bin", "/bin/sleep") gives temp/app/bin/sleep. canonical
        // resolves a linked /bin, so the real binary is copied.
        auto target = temp.path() / dir / std::filesystem::path(program).filename();
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::canonical(program), target);
        return target;
    }
    ChildProcess& start(const std::filesystem::path& executable, std::vector<std::string> arguments) {
        LaunchSpec spec;
        spec.executable = executable.string();
        spec.arguments = std::move(arguments);
        children.push_back(launcher->launch(spec));
        return *children.back();
    }
    Identity identityOf(const ChildProcess& child) {
        auto identity = tree.identity(child.pid());
        EXPECT_TRUE(identity.has_value());
        // A missing identity fails the test through the EXPECT and yields a default Identity, so
        // later comparisons fail instead of throwing.
        return identity.value_or(Identity{});
    }
};

TEST_F(ProcessTreeTest, SnapshotSeesChildrenWithParentsAndResolvedPaths) {
    auto sleeper = install("app/bin", "/bin/sleep");
    auto& child = start(sleeper, {"30"});
    auto entries = tree.snapshot();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& entry) { return entry.identity.pid == child.pid(); });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->parent, ::getpid());
    // The snapshot reports the resolved path of the copy, so the expected path is canonicalised
    // too.
    EXPECT_EQ(found->executable, std::filesystem::canonical(sleeper).string());
    EXPECT_EQ(found->identity, identityOf(child));
    // The test process itself must never appear in a snapshot.
    for (const auto& entry : entries) EXPECT_NE(entry.identity.pid, ::getpid());
}

TEST_F(ProcessTreeTest, ASightingHoldsTheRecordAndExecutableOfOneLiveProcess) {
    auto sleeper = install("app", "/bin/sleep");
    auto& child = start(sleeper, {"30"});
    auto sighting = table->real.sight(child.pid());
    ASSERT_TRUE(sighting);
    EXPECT_EQ(sighting->info.identity(), identityOf(child));
    EXPECT_EQ(sighting->info.parent, ::getpid());
    EXPECT_EQ(sighting->info.uid, ::geteuid());
    EXPECT_EQ(sighting->executable, std::filesystem::canonical(sleeper).string());

    // Once the child is killed and reaped, its id names no process, so sight must return nothing.
    child.sendSignal(SIGKILL);
    child.waitUntilExit();
    EXPECT_FALSE(table->real.sight(child.pid()));
}

TEST_F(ProcessTreeTest, ProcessThatExitedBeforeInspectionIsSkipped) {
    LaunchSpec spec;
    spec.executable = "/bin/true";
    auto gone = launcher->launch(spec);
    const auto pid = gone->pid();
    // waitUntilExit reaps the child, so its id no longer resolves. extras then slips it into the
    // listing, which makes snapshot meet an id it cannot inspect.
    gone->waitUntilExit();
    table->extras = {pid};
    EXPECT_NO_THROW({
        auto entries = tree.snapshot();
        for (const auto& entry : entries) EXPECT_NE(entry.identity.pid, pid);
    });
}

TEST_F(ProcessTreeTest, SiblingWithALongerNameIsNotCaptured) {
    auto& inside = start(install("app", "/bin/sleep"), {"30"});
    auto& sibling = start(install("app-2", "/bin/sleep"), {"30"});
    // temp/app is a string prefix of temp/app-2, yet only the process under app itself may match.
    auto found = tree.processes(temp.path() / "app", {});
    EXPECT_EQ(found, (UpdateProcessTree::IdentitySet{identityOf(inside)}));
    EXPECT_FALSE(found.contains(identityOf(sibling)));
}

TEST_F(ProcessTreeTest, ALookFindsWhatAFullSnapshotFinds) {
    auto shell = install("engine", "/bin/sh");
    const auto marker = temp.path() / "worker.pid";
    // The shell runs from the engine directory and starts a background sleep, writing that sleep's
    // id to the marker. The worker runs /bin/sleep from outside the directory but must still be
    // found as a descendant. It is not in children, so the test kills it itself.
    auto& engine = start(shell, {"-c", "sleep 30 & echo $! > " + marker.string() + "; wait"});
    auto& unrelated = start("/bin/sleep", {"30"});
    const pid_t worker = readPid(marker);  // runs /bin/sleep, outside the directory
    ASSERT_GT(worker, 0);
    auto workerIdentity = tree.identity(worker);
    ASSERT_TRUE(workerIdentity);

    const auto found = tree.processes(temp.path() / "engine", {});
    EXPECT_EQ(found, (UpdateProcessTree::IdentitySet{identityOf(engine), *workerIdentity}));
    // The per-directory look must agree with the static tree computed from a full snapshot.
    EXPECT_EQ(found, UpdateProcessTree::tree(tree.snapshot(), temp.path() / "engine", {}));
    EXPECT_FALSE(found.contains(identityOf(unrelated)));
    ::kill(worker, SIGKILL);
}

TEST_F(ProcessTreeTest, ChildrenOfEveryThreadAreListed) {
    auto& fromMain = start("/bin/sleep", {"30"});
    std::unique_ptr<ChildProcess> fromWorker;
    // The second child is launched from another thread. On Linux a child is recorded against the
    // task that forked it, so listing only the main thread's children would miss it.
    std::thread([&] {
        LaunchSpec spec;
        spec.executable = "/bin/sleep";
        spec.arguments = {"30"};
        fromWorker = launcher->launch(spec);
    }).join();
    children.push_back(std::move(fromWorker));
    auto listed = table->real.children(::getpid());
    ASSERT_TRUE(listed);
    for (auto* child : {&fromMain, children.back().get()}) {
        EXPECT_NE(std::find(listed->begin(), listed->end(), child->pid()), listed->end()) << child->pid();
    }

    fromMain.sendSignal(SIGKILL);
    fromMain.waitUntilExit();
    // A reaped process yields an empty list rather than nullopt.
    EXPECT_EQ(table->real.children(fromMain.pid()), std::vector<std::int32_t>{});  // gone: no children
}

TEST_F(ProcessTreeTest, StaleIdentityIsNeverSignalled) {
    auto& child = start("/bin/sleep", {"30"});
    Identity stale = identityOf(child);
    // One extra microsecond of start time keeps the id but makes the identity name a different
    // process, as after id reuse. signal must skip it and leave the child running.
    stale.microseconds += 1;  // same id, another start time: a reused id
    tree.signal({stale}, SIGKILL);
    EXPECT_TRUE(isRunning(child.pid()));
    tree.signal({identityOf(child)}, SIGKILL);
    // waitUntilExit reports the signal that ended the child, SIGKILL here.
    EXPECT_EQ(child.waitUntilExit(), SIGKILL);
}

TEST_F(ProcessTreeTest, TerminateEscalatesForAProcessIgnoringSigterm) {
    auto shell = install("engine", "/bin/sh");
    // trap '' TERM makes the shell ignore SIGTERM. The 100 ms pause lets it install the trap
    // before terminate runs; otherwise SIGTERM could end it first.
    auto& stubborn = start(shell, {"-c", "trap '' TERM; while :; do sleep 0.1; done"});
    ::usleep(100000);
    auto out = runInRealTime(loop, completes(tree.terminate(queue, temp.path() / "engine", {}, 1.0, 5.0)));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.error, "");
    // The run must take at least the 1.0 passed in, and the shell must end by SIGKILL.
    EXPECT_GE(out.took.count(), 1.0);
    EXPECT_EQ(stubborn.waitUntilExit(), SIGKILL);
}

TEST_F(ProcessTreeTest, TerminateOfAProcessThatExitsAtOnceIsQuick) {
    auto& polite = start(install("engine", "/bin/sleep"), {"30"});
    auto out = runInRealTime(loop, completes(tree.terminate(queue, temp.path() / "engine", {}, 6.0, 12.0)));
    EXPECT_EQ(out.error, "");
    // sleep dies on SIGTERM, so terminate must return within 2 seconds despite the 6.0 passed in,
    // and the exit is by SIGTERM.
    EXPECT_LT(out.took.count(), 2.0);
    EXPECT_EQ(polite.waitUntilExit(), SIGTERM);
}

TEST(LinuxProcessTableTest, MalformedProcRecordsAreRejected) {
    // The command name "(a) b))" holds spaces and parentheses, so the fields must be read after
    // the last ')'. That gives state S, parent 7, and start ticks from the 22nd field, 12345.
    const std::string good =
        "42 (a) b)) S 7 1 1 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 12345 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1";
    auto fields = LinuxProcessTable::parseStat(good);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->state, 'S');
    EXPECT_EQ(fields->parent, 7);
    EXPECT_EQ(fields->startTicks, 12345u);
    // Rejected in turn: empty text, an unclosed name, too few fields, a two-letter state, a
    // non-numeric parent and a negative start time.
    for (const char* bad : {"", "42 (a", "42 (a) S 7", "42 (a) SS 7 1 1 0 -1 4 1 0 0 0 0 0 0 0 20 0 1 0 5",
                            "42 (a) S x 1 1 0 -1 4 1 0 0 0 0 0 0 0 20 0 1 0 5",
                            "42 (a) S 7 1 1 0 -1 4 1 0 0 0 0 0 0 0 20 0 1 0 -5"}) {
        EXPECT_FALSE(LinuxProcessTable::parseStat(bad)) << bad;
    }
}

}  // namespace
