/*
 * Reads the current user's processes from the process table, decides which belong to an
 * installation directory or descend from given seeds, and signals them by identity. inspect turns
 * one id into an Entry, throwing when a live process cannot be read or verified. reach closes a
 * set over parent links, and tree adds the refusal of unplaced hidden executables. terminatePasses
 * repeats processes on a worker, sending SIGTERM during the grace period and SIGKILL after it.
 */
#include "engine/UpdateProcessTree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <iterator>

#include "base/EventLoop.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "engine/UpdateError.h"
#include "platform/posix/ExecutableLocator.h"

namespace pellora {

namespace {

// The pause between two passes of terminatePasses; the next two values are the grace period and
// the deadline, in seconds, that endCancelledRun hands to terminate.
constexpr auto kTerminatePoll = std::chrono::milliseconds(100);
constexpr double kCancelledRunGrace = 6;
constexpr double kCancelledRunDeadline = 12;

bool isNoSuchProcess(int error) { return error == ESRCH; }

}  // namespace

std::size_t UpdateProcessTree::IdentityHash::operator()(const Identity& identity) const noexcept {
    // Mixes the pid with both start-time fields; each step folds in shifted copies of the running
    // hash rather than XORing each field in plainly.
    std::size_t hash = std::hash<std::int32_t>()(identity.pid);
    hash ^= std::hash<std::uint64_t>()(identity.seconds) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    hash ^= std::hash<std::uint64_t>()(identity.microseconds) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

UpdateProcessTree::UpdateProcessTree(std::shared_ptr<ProcessTable> table) : table_(std::move(table)) {}

bool UpdateProcessTree::isLiveProcessOf(const ProcessInfo& info, std::uint32_t uid) {
    // Zombies and kernel threads fail this test, so they never become entries or signal targets.
    return info.uid == uid && !info.zombie && !info.kernelThread;
}

std::optional<Identity> UpdateProcessTree::identity(std::int32_t pid) const {
    // Absent for a process that is gone, belongs to another user, or is a zombie or kernel thread;
    // inspect and signal compare this with an earlier identity to catch a reused id.
    auto info = table_->info(pid);
    if (!info || !isLiveProcessOf(*info, table_->currentUserId())) return std::nullopt;
    return info->identity();
}

std::string UpdateProcessTree::cannotInspectProcessMessage(std::int32_t pid) {
    return "Cannot inspect process " + std::to_string(pid) + ".";
}

std::string UpdateProcessTree::cannotVerifyExecutableMessage(std::int32_t pid) {
    return "Cannot verify executable ownership for process " + std::to_string(pid) + ".";
}

std::vector<std::int32_t> UpdateProcessTree::ownProcessIds() const {
    const auto uid = table_->currentUserId();
    const int count = table_->countProcesses(uid);
    // This process belongs to the user, so a count of zero or less means the table could not be
    // read.
    if (count <= 0) throw updateError("Cannot inspect local processes.");
    // Leaves room for processes started between counting and listing: a count of 300 asks for up
    // to 1,324 ids.
    const std::size_t capacity = static_cast<std::size_t>(count) + 1024;
    auto ids = table_->listProcesses(uid, capacity);
    // A list that fills its whole capacity may have been cut short, so it is refused rather than
    // used in part.
    if (!ids || ids->empty() || ids->size() >= capacity) {
        throw updateError("Cannot obtain a complete process list.");
    }
    return std::move(*ids);
}

std::vector<UpdateProcessTree::Entry> UpdateProcessTree::snapshot() const {
    const auto ids = ownProcessIds();
    std::vector<Entry> entries;
    entries.reserve(ids.size());
    for (std::int32_t pid : ids) {
        if (auto entry = inspect(pid)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<UpdateProcessTree::Entry> UpdateProcessTree::inspect(std::int32_t pid) const {
    // Non-positive ids and this process never become entries, so the runner never counts itself.
    if (pid <= 0 || pid == table_->currentProcessId()) return std::nullopt;
    auto sighting = table_->sight(pid);
    if (!sighting) {
        // When there is no record, a process that no longer exists is dropped, but one that exists
        // and cannot be read fails the whole look instead of being skipped.
        if (!table_->exists(pid)) return std::nullopt;
        throw updateError(cannotInspectProcessMessage(pid));
    }
    const ProcessInfo& info = sighting->info;
    if (!isLiveProcessOf(info, table_->currentUserId())) return std::nullopt;

    const Identity seen = info.identity();
    // The common case: the path was read from the very process the record describes.
    if (sighting->executable) return Entry{seen, info.parent, std::move(*sighting->executable), std::nullopt};
    // Otherwise the path is looked up by identity, which reports the process as gone,
    // unverifiable, at a path, or hidden with clues.
    auto lookup = ExecutableLocator::locate(*table_, seen);
    switch (lookup.kind) {
        case ExecutableLookup::Kind::gone: return std::nullopt;
        case ExecutableLookup::Kind::unverifiable: throw updateError(cannotVerifyExecutableMessage(pid));
        case ExecutableLookup::Kind::path:
        case ExecutableLookup::Kind::hidden: break;
    }
    if (identity(pid) != seen) return std::nullopt;  // the id was reused meanwhile
    Entry entry{seen, info.parent, std::move(lookup.path), std::nullopt};
    // For a hidden executable the clues are kept, and countsByItself then judges the entry by them
    // instead of by its path.
    if (lookup.kind == ExecutableLookup::Kind::hidden) entry.hidden = std::move(lookup.clues);
    return entry;
}

bool UpdateProcessTree::countsByItself(const Entry& entry, std::optional<HiddenExecutableRule>& rule,
                                       const IdentitySet& seeds) {
    // Seeds count whatever their executable. Without a rule nothing else counts; a hidden entry
    // counts when the rule claims its clues, and any other entry counts when its executable is
    // inside the rule's prefix.
    if (seeds.contains(entry.identity)) return true;
    if (!rule) return false;
    if (entry.hidden) return rule->claims(*entry.hidden);
    return isInside(entry.executable, rule->prefix());
}

UpdateProcessTree::IdentitySet UpdateProcessTree::tree(const std::vector<Entry>& entries,
                                                       const std::optional<std::filesystem::path>& root,
                                                       const IdentitySet& seeds) {
    std::optional<HiddenExecutableRule> rule;
    if (root) rule.emplace(*root);
    return tree(entries, rule, seeds);
}

UpdateProcessTree::IdentitySet UpdateProcessTree::reach(const std::vector<Entry>& entries,
                                                        std::optional<HiddenExecutableRule>& rule,
                                                        const IdentitySet& seeds) {
    std::vector<bool> included(entries.size(), false);
    std::unordered_set<std::int32_t> includedPids;
    auto include = [&](std::size_t index) {
        included[index] = true;
        includedPids.insert(entries[index].identity.pid);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (countsByItself(entries[i], rule, seeds)) include(i);
    }
    // Sweeps repeat until one adds nothing, so the order of entries does not matter: for
    // [grandchild, child, seed], the first sweep adds child, the second adds grandchild, and the
    // third adds nothing.
    for (bool added = true; added;) {
        added = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!included[i] && includedPids.contains(entries[i].parent)) {
                include(i);
                added = true;
            }
        }
    }
    IdentitySet result;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (included[i]) result.insert(entries[i].identity);
    }
    return result;
}

UpdateProcessTree::IdentitySet UpdateProcessTree::tree(const std::vector<Entry>& entries,
                                                       std::optional<HiddenExecutableRule>& rule,
                                                       const IdentitySet& seeds) {
    auto result = reach(entries, rule, seeds);
    refuseUnplacedHidden(entries, result, rule);
    return result;
}

void UpdateProcessTree::refuseUnplacedHidden(const std::vector<Entry>& entries, const IdentitySet& placed,
                                             std::optional<HiddenExecutableRule>& rule) {
    // Without a rule, or when the directory holds no privileged files, an unplaced hidden entry is
    // simply left out.
    for (const auto& entry : entries) {
        if (entry.hidden && !placed.contains(entry.identity) && rule && rule->directoryHoldsPrivilegedFiles()) {
            // A process started from a privileged file of the installation may hide its
            // executable and show no clue: this one cannot be told apart from those.
            throw updateError(cannotVerifyExecutableMessage(entry.identity.pid));
        }
    }
}

UpdateProcessTree::IdentitySet UpdateProcessTree::processes(
    const std::optional<std::filesystem::path>& under, const IdentitySet& seeds) const {
    // The check runs after symbolic links are resolved, so a link leading to / is refused as well.
    if (under && resolvingSymlinks(*under) == "/") throw updateError(kRootRefusedMessage);
    std::optional<HiddenExecutableRule> rule;
    if (under) rule.emplace(*under);
    std::unordered_set<std::int32_t> seedIds;
    for (const auto& seed : seeds) seedIds.insert(seed.pid);
    // Most processes show an executable outside the directory at the first look. Such a
    // process counts only as a descendant of one that counts by itself, so it is inspected
    // only when there is one; every other process is inspected at once.
    std::vector<Entry> entries;
    std::vector<std::int32_t> outside;
    for (std::int32_t pid : ownProcessIds()) {
        if (pid == table_->currentProcessId()) continue;
        if (!seedIds.contains(pid)) {
            // A process whose path cannot be read this cheaply is inspected at once; without a
            // directory, every other non-seed is deferred.
            const auto executable = table_->executablePath(pid);
            if (executable && !(rule && isInside(*executable, rule->prefix()))) {
                outside.push_back(pid);
                continue;
            }
        }
        if (auto entry = inspect(pid)) entries.push_back(std::move(*entry));
    }
    const auto counted = reach(entries, rule, seeds);
    // Nothing counts by itself, so no deferred process can be a descendant and none of them is
    // inspected; hidden entries are still checked.
    if (counted.empty()) {
        refuseUnplacedHidden(entries, counted, rule);
        return counted;
    }
    // Walking children from the counted processes reaches the deferred descendants without
    // inspecting every deferred process; when any listing of children fails, all deferred
    // processes are inspected instead.
    if (auto descendants = skippedDescendants(entries, counted)) {
        std::ranges::move(*descendants, std::back_inserter(entries));
    } else {
        for (std::int32_t pid : outside) {
            if (auto entry = inspect(pid)) entries.push_back(std::move(*entry));
        }
    }
    return tree(entries, rule, seeds);
}

std::optional<std::vector<UpdateProcessTree::Entry>> UpdateProcessTree::skippedDescendants(
    const std::vector<Entry>& entries, const IdentitySet& counted) const {
    // `inspected` holds the pids that already have an entry; `walked` holds the pids whose
    // children are queued or done, starting with the counted ones, so that no pid is walked twice.
    std::unordered_set<std::int32_t> inspected;
    for (const auto& entry : entries) inspected.insert(entry.identity.pid);
    std::vector<std::int32_t> parents;
    for (const auto& identity : counted) parents.push_back(identity.pid);
    std::unordered_set<std::int32_t> walked(parents.begin(), parents.end());
    std::vector<Entry> found;
    while (!parents.empty()) {
        const auto parent = parents.back();
        parents.pop_back();
        auto children = table_->children(parent);
        if (!children) return std::nullopt;
        for (std::int32_t child : *children) {
            if (walked.contains(child)) continue;
            // A child the first look inspected already (a hidden one, say) is a descendant
            // too, and its own children are walked as well.
            if (inspected.insert(child).second) {
                auto entry = inspect(child);
                // A child that is gone or not live gets no entry and its children are not walked.
                if (!entry) continue;
                found.push_back(std::move(*entry));
            }
            walked.insert(child);
            parents.push_back(child);
        }
    }
    return found;
}

void UpdateProcessTree::signal(const IdentitySet& identities, int signalNumber) const {
    for (const auto& target : identities) {
        if (identity(target.pid) != target) continue;  // gone or reused: never signal a stranger
        int error = table_->sendSignal(target, signalNumber);
        // Any other error stops the call at once, leaving the rest of this call's targets
        // unsignalled.
        if (error == 0 || isNoSuchProcess(error)) continue;
        throw updateError("Cannot stop process " + std::to_string(target.pid) + ": " +
                          std::strerror(error) + ".");
    }
}

Task<void> UpdateProcessTree::terminate(WorkQueue& queue, std::optional<std::filesystem::path> installDir,
                                        IdentitySet seeds, double grace, double deadline) const {
    auto awaiter = offload(queue, [tree = *this, installDir = std::move(installDir), seeds = std::move(seeds), grace,
                                   deadline](WorkContext& work) {
        tree.terminatePasses(work, installDir, seeds, grace, deadline);
    });
    co_await awaiter;
}

Task<void> UpdateProcessTree::endCancelledRun(WorkQueue& queue, IdentitySet followed) const {
    if (followed.empty()) co_return;
    std::optional<std::string> failure;
    try {
        // Stops only the followed processes, with no directory: 6 s of SIGTERM before SIGKILL, and
        // 12 s in all.
        auto stopping = ignoringCancellation(
            terminate(queue, std::nullopt, std::move(followed), kCancelledRunGrace, kCancelledRunDeadline));
        co_await std::move(stopping);
    } catch (const std::exception& error) {
        // A failure to stop is logged, not raised, so the awaiting caller goes on as it would
        // after a clean stop.
        failure = describeError(error);
    }
    if (failure) logLine("[shell] A cancelled command's processes did not all stop: " + *failure);
}

void UpdateProcessTree::terminatePasses(WorkContext& work, const std::optional<std::filesystem::path>& installDir,
                                        IdentitySet tracked, double grace, double deadline) const {
    const auto started = work.uptime();
    IdentitySet terminated;
    IdentitySet killed;
    std::optional<bool> previousEmpty;
    // Each pass looks up the tree, signals what is new in it and pauses. The loop returns after
    // two empty passes in a row and throws at the deadline, which is tested only after a first
    // pass has run.
    while (true) {
        const auto elapsed = work.uptime() - started;
        if (previousEmpty && elapsed >= secondsDuration(deadline)) throw updateError(kDidNotStopMessage);
        // Every process found joins the seeds, so one whose parent has already died is still found
        // by its own identity.
        IdentitySet current = processes(installDir, tracked);
        tracked.insert(current.begin(), current.end());
        // For example, a tree that dies after its SIGTERM gives one empty pass and then a second
        // one 100 ms later, and the call returns.
        if (current.empty() && previousEmpty.value_or(false)) return;
        previousEmpty = current.empty();
        const bool inGrace = elapsed < secondsDuration(grace);
        // Each identity gets at most one SIGTERM during the grace period and one SIGKILL after it,
        // however many passes still see it.
        IdentitySet& sent = inGrace ? terminated : killed;
        IdentitySet targets;
        for (const auto& identity : current) {
            if (!sent.contains(identity)) targets.insert(identity);
        }
        signal(targets, inGrace ? SIGTERM : SIGKILL);
        sent.insert(current.begin(), current.end());
        // A cancelled pause ends the passes with CancelledError, whatever is still running.
        if (!work.pause(kTerminatePoll)) throw CancelledError();
    }
}

}  // namespace pellora
