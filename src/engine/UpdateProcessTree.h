// Lists the current user's processes with an identity that survives process-id reuse,
// finds the processes that belong to an installation (by identity, by executable location
// or as descendants) and signals or terminates them without ever hitting a reused id.
// No state of its own: every call takes a fresh look at the system. The synchronous
// operations may run on any thread; `terminate` is awaited on the main thread and does its
// work on a queue. Owned by whoever
// needs it (the Engine manager, the child runner, the update preparation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/Task.h"
#include "platform/ProcessTable.h"
#include "platform/WorkQueue.h"
#include "platform/posix/HiddenExecutableRule.h"

namespace pellora {

class UpdateProcessTree {
public:
    // A process id together with its start time: two processes with the same id but
    // different start times are different identities.
    using Identity = ProcessIdentity;
    struct IdentityHash {
        std::size_t operator()(const Identity& identity) const noexcept;
    };
    using IdentitySet = std::unordered_set<Identity, IdentityHash>;

    // One inspected process.
    struct Entry {
        Identity identity;
        std::int32_t parent = 0;
        std::string executable;  // absolute, symbolic links resolved; empty when hidden
        // Present when the kernel hides the executable: what is left to place the process by.
        std::optional<HiddenProcessClues> hidden;
    };

    explicit UpdateProcessTree(std::shared_ptr<ProcessTable> table);
    // The process table it looks at (for a DescendantTracker of the same processes).
    ProcessTable& table() const { return *table_; }

    // A running process of user `uid` (no zombie, no kernel thread): the only kind looked at.
    static bool isLiveProcessOf(const ProcessInfo& info, std::uint32_t uid);
    std::optional<Identity> identity(std::int32_t pid) const;
    // Every inspectable process of the current user. Throws the update error.
    std::vector<Entry> snapshot() const;
    // The seeds and the entries that run from inside `root`, with all their descendants. A
    // hidden executable is placed by its clues; throws the update error for one that cannot
    // be placed because `root` holds privileged files.
    static IdentitySet tree(const std::vector<Entry>& entries,
                            const std::optional<std::filesystem::path>& root,
                            const IdentitySet& seeds);
    // tree() over a fresh snapshot, the same answer for less: a process whose executable
    // lies outside `under` can count only as a descendant, so it is inspected only when a
    // seed or a process inside is found, and then only when the kernel names it as a child
    // of a process that counts (all of them when the kernel lists no children). Refuses a
    // directory that resolves to "/".
    IdentitySet processes(const std::optional<std::filesystem::path>& under,
                          const IdentitySet& seeds) const;
    // Signals every identity that still names the same process; skips the others.
    void signal(const IdentitySet& identities, int signalNumber) const;
    // SIGTERM until `grace` seconds passed, SIGKILL afterwards, until two consecutive
    // passes 100 ms apart find nothing; the update error once `deadline` passed. The passes
    // and their pauses run on `queue` (the utility queue); the awaiting task resumes on the
    // main loop. Cancelling it ends the passes with CancelledError.
    Task<void> terminate(WorkQueue& queue, std::optional<std::filesystem::path> installDir, IdentitySet seeds,
                         double grace, double deadline) const;
    // Ends what a cancelled child run left behind: terminate() over `followed` and their
    // descendants (SIGTERM for 6 s, then SIGKILL), run to its end whatever happens to the
    // awaiting task. A tree that does not stop is logged, not raised.
    Task<void> endCancelledRun(WorkQueue& queue, IdentitySet followed) const;

    // The error texts callers may compare against.
    static std::string cannotInspectProcessMessage(std::int32_t pid);
    static std::string cannotVerifyExecutableMessage(std::int32_t pid);
    static inline const char* kRootRefusedMessage =
        "Cannot use the filesystem root as an Engine installation.";
    static inline const char* kDidNotStopMessage =
        "Local processes did not stop. The update was not installed.";

private:
    // A seed, or a process running from inside the rule's directory.
    static bool countsByItself(const Entry& entry, std::optional<HiddenExecutableRule>& rule,
                               const IdentitySet& seeds);
    // The seeds and the entries that count by themselves, with their descendants among
    // `entries`.
    static IdentitySet reach(const std::vector<Entry>& entries, std::optional<HiddenExecutableRule>& rule,
                             const IdentitySet& seeds);
    // reach(), refusing a hidden executable it leaves out when the directory holds
    // privileged files.
    static IdentitySet tree(const std::vector<Entry>& entries, std::optional<HiddenExecutableRule>& rule,
                            const IdentitySet& seeds);
    // Throws the update error for a hidden entry outside `placed` when the rule's directory
    // holds privileged files.
    static void refuseUnplacedHidden(const std::vector<Entry>& entries, const IdentitySet& placed,
                                     std::optional<HiddenExecutableRule>& rule);
    // The ids the listing names for the current user; throws the update error when the
    // listing fails or may be incomplete.
    std::vector<std::int32_t> ownProcessIds() const;
    // The entries of the descendants of `counted` that `entries` lacks, found through the
    // kernel's lists of children; absent when a list cannot be read.
    std::optional<std::vector<Entry>> skippedDescendants(const std::vector<Entry>& entries,
                                                         const IdentitySet& counted) const;
    void terminatePasses(WorkContext& work, const std::optional<std::filesystem::path>& installDir,
                         IdentitySet tracked, double grace, double deadline) const;
    std::optional<Entry> inspect(std::int32_t pid) const;

    std::shared_ptr<ProcessTable> table_;
};

using Identity = UpdateProcessTree::Identity;

}  // namespace pellora
