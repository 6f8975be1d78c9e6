// The kernel's view of processes: listing a user's process ids, reading one process's
// parent, owner, state, start time, executable, arguments and command name, and sending
// signals to a process known by its identity. Stateless and safe on any thread; owned by
// main() (or a test) and shared by the objects that inspect or signal processes.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellora {

// A process id together with its start time: two processes with the same id but different
// start times are different processes.
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::uint64_t seconds = 0;       // since 1970
    std::uint64_t microseconds = 0;  // below one second
    auto operator<=>(const ProcessIdentity&) const = default;
};

// What the kernel reports about one process at one moment.
struct ProcessInfo {
    std::int32_t pid = 0;
    std::int32_t parent = 0;
    std::uint32_t uid = 0;  // effective user id
    bool zombie = false;
    // Kernel worker threads have no executable and belong to no user's session.
    bool kernelThread = false;
    // Inside exit: it runs no code of its own any more and turns into a zombie shortly.
    bool exiting = false;
    std::uint64_t startSeconds = 0;       // since 1970
    std::uint64_t startMicroseconds = 0;  // below one second

    ProcessIdentity identity() const { return {pid, startSeconds, startMicroseconds}; }
};

// One look at a process: its record, and its executable's path when that could be read
// and is known to belong to the very process the record describes.
struct ProcessSighting {
    ProcessInfo info;
    std::optional<std::string> executable;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    virtual std::uint32_t currentUserId() const = 0;
    virtual std::int32_t currentProcessId() const = 0;

    // An upper bound of the number of process ids `uid` owns; 0 or less when the kernel
    // cannot be asked.
    virtual int countProcesses(std::uint32_t uid) = 0;
    // The ids `uid` owns, at most `capacity` of them (a full result may be cut short);
    // absent when the listing fails.
    virtual std::optional<std::vector<std::int32_t>> listProcesses(std::uint32_t uid,
                                                                   std::size_t capacity) = 0;
    // Every process id the kernel lists now, of any user, in no particular order; absent
    // when the listing fails. Cheap: no process is inspected.
    virtual std::optional<std::vector<std::int32_t>> processIds() = 0;
    // Absent when the process's record cannot be read (it may have exited).
    virtual std::optional<ProcessInfo> info(std::int32_t pid) = 0;
    // Absolute path of the process's executable as the kernel knows it, symbolic links
    // already resolved; absent on failure.
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
    // True when the process runs but the kernel refuses to show its executable to this
    // process: it is not dumpable (started from a set-user-id program, or made so itself) or
    // it runs in another security context. Its arguments and command name stay readable.
    virtual bool executableHidden(std::int32_t pid) = 0;
    // The process's arguments, the first one included; absent when they cannot be read.
    virtual std::optional<std::vector<std::string>> commandLine(std::int32_t pid) = 0;
    // The kernel's short name of the process (at most 15 bytes of its executable's name);
    // absent when it cannot be read.
    virtual std::optional<std::string> commandName(std::int32_t pid) = 0;
    // The record and the executable together. Absent as info() is; the executable is
    // absent when it cannot be read or when the id may have passed to another process
    // between the two reads (then the caller looks again). This version reads the record a
    // second time to rule that out; a table that can hold on to the process does better.
    virtual std::optional<ProcessSighting> sight(std::int32_t pid);
    // Whether the kernel keeps lists of each process's children, which children() reads.
    // This version: no.
    virtual bool listsChildren() const { return false; }
    // The ids of the process's direct children, those of every one of its threads; empty
    // when the process is gone. Absent when the kernel cannot list them (always, where
    // listsChildren() is false) or the list cannot be read: a caller then finds children by
    // reading every process's parent.
    virtual std::optional<std::vector<std::int32_t>> children(std::int32_t pid);
    // A signal-0 probe: false only when no process with that id exists.
    virtual bool exists(std::int32_t pid) = 0;
    // Sends `signal` to the process only while it is still the one `target` names: the
    // process is pinned first, then its start time is checked, so a reused id is never hit.
    // Returns 0, ESRCH when the process is gone or is another one now, or the errno of the
    // failure.
    virtual int sendSignal(const ProcessIdentity& target, int signal) = 0;
};

}  // namespace pellora
