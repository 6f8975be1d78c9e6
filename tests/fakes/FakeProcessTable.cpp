/*
 * Answers process-table queries from the test's processes map, with scripted overrides checked
 * first. These are queued info records, listing overrides, hidden or slow executable look-ups, and
 * per-pid signal errors. Signals are recorded in signalsSent. A fatal signal erases the process,
 * so later info, exists and children calls see it gone.
 */
#include "FakeProcessTable.h"

namespace pellora {

FakeProcessTable::Process& FakeProcessTable::add(std::int32_t pid, std::int32_t parent, std::string executable,
                                                 std::uint64_t startSeconds, std::uint64_t startMicroseconds) {
    Process process;
    process.info.pid = pid;
    process.info.parent = parent;
    process.info.uid = uid;
    process.info.startSeconds = startSeconds;
    process.info.startMicroseconds = startMicroseconds;
    process.executable = std::move(executable);
    // Replaces any process already stored under the pid. The returned reference points into the
    // map and is valid until that entry is erased, for example by a fatal signal.
    return processes[pid] = process;
}

int FakeProcessTable::countProcesses(std::uint32_t) {
    // The +1 counts our own process, so two added processes give 3 (assuming the map does not also
    // hold ownPid).
    return countOverride.value_or(static_cast<int>(processes.size()) + 1);
}

std::optional<std::vector<std::int32_t>> FakeProcessTable::listProcesses(std::uint32_t user, std::size_t capacity) {
    if (listFails) return std::nullopt;
    std::vector<std::int32_t> ids;
    if (listOverride) {
        ids = *listOverride;
    } else {
        // Our own pid is listed first whatever its uid, and the rest follow in pid order.
        // Truncation to capacity drops from the tail, so a capacity of 1 leaves only our own pid.
        if (!processes.contains(ownPid)) ids.push_back(ownPid);  // the listing includes ourselves
        for (const auto& [pid, process] : processes) {
            if (process.info.uid == user) ids.push_back(pid);
        }
    }
    if (ids.size() > capacity) ids.resize(capacity);
    return ids;
}

std::optional<std::vector<std::int32_t>> FakeProcessTable::processIds() {
    if (listFails) return std::nullopt;
    std::vector<std::int32_t> ids;
    for (const auto& [pid, process] : processes) ids.push_back(pid);
    return ids;
}

std::optional<ProcessInfo> FakeProcessTable::info(std::int32_t pid) {
    // Queued records are used up one per call before the stored record applies. A queued nullopt
    // makes that call report the process absent even though it is stored.
    if (auto script = scriptedInfo.find(pid); script != scriptedInfo.end() && !script->second.empty()) {
        auto next = script->second.front();
        script->second.pop_front();
        return next;
    }
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.info;
}

std::optional<std::string> FakeProcessTable::executablePath(std::int32_t pid) {
    auto found = processes.find(pid);
    if (found == processes.end() || hidden.contains(pid)) return std::nullopt;
    // Absent and hidden pids return before the count is touched. With failingLookups[pid] = 2, the
    // first two calls fail, and the second one marks the record a zombie if exitsAfterLookups
    // holds the pid. The third call returns the executable.
    if (auto failing = failingLookups.find(pid); failing != failingLookups.end() && failing->second > 0) {
        if (--failing->second == 0 && exitsAfterLookups.contains(pid)) found->second.info.zombie = true;
        return std::nullopt;
    }
    return found->second.executable;
}

std::optional<std::vector<std::string>> FakeProcessTable::commandLine(std::int32_t pid) {
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.arguments;
}

std::optional<std::string> FakeProcessTable::commandName(std::int32_t pid) {
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.commandName;
}

std::optional<std::vector<std::int32_t>> FakeProcessTable::children(std::int32_t pid) {
    if (childrenUnlisted) return std::nullopt;
    std::vector<std::int32_t> ids;
    for (const auto& [child, process] : processes) {
        if (process.info.parent == pid) ids.push_back(child);
    }
    return ids;
}

bool FakeProcessTable::exists(std::int32_t pid) {
    // A scripted errno decides existence: any value but ESRCH, such as EPERM, counts as the
    // process existing.
    if (auto error = signalErrors.find(pid); error != signalErrors.end()) return error->second != ESRCH;
    return processes.contains(pid);
}

int FakeProcessTable::sendSignal(const ProcessIdentity& target, int signal) {
    const std::int32_t pid = target.pid;
    // A scripted errno is returned, and the signal recorded, without checking identity and without
    // ending the process.
    if (auto error = signalErrors.find(pid); error != signalErrors.end()) {
        signalsSent.emplace_back(pid, signal);
        return error->second;
    }
    auto found = processes.find(pid);
    // An identity that differs from the stored record, such as another start time for the same
    // pid, gets ESRCH and leaves no record of the signal.
    if (found == processes.end() || found->second.info.identity() != target) return ESRCH;
    signalsSent.emplace_back(pid, signal);
    if (fatalSignals.contains(signal) && !unkillable.contains(pid)) processes.erase(found);
    return 0;
}

}  // namespace pellora
