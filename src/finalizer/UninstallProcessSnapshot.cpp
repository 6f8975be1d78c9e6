#include "finalizer/UninstallProcessSnapshot.h"

#include <algorithm>
#include <unordered_set>

#include "base/Paths.h"
#include "platform/posix/ExecutableLocator.h"
#include "platform/posix/HiddenExecutableRule.h"
#include "uninstall/request/UninstallRequest.h"

namespace pellora {

namespace {

struct HiddenProcess {
    pid_t pid;
    pid_t parent;
    HiddenProcessClues clues;
};

std::vector<std::int32_t> listUserProcesses(ProcessTable& table) {
    const auto uid = table.currentUserId();
    const int count = table.countProcesses(uid);
    if (count < 1) throw UninstallRequest::failure(UninstallProcessSnapshot::kCountFailed);
    // Room for processes started between the two calls; a full buffer means it was not
    // enough and the listing cannot be trusted.
    const std::size_t capacity = static_cast<std::size_t>(count) + 1024;
    auto ids = table.listProcesses(uid, capacity);
    if (!ids || ids->empty() || ids->size() >= capacity) {
        throw UninstallRequest::failure(UninstallProcessSnapshot::kListFailed);
    }
    return std::move(*ids);
}

// Adds the hidden processes the rule places inside: by their own clues first, then, until
// nothing changes, those whose parents lead to the application or to a process inside.
// Returns the ones left unplaced.
std::vector<HiddenProcess> placeHidden(std::vector<HiddenProcess> hidden, HiddenExecutableRule& rule,
                                       ProcessTable& table, pid_t applicationPid,
                                       std::unordered_set<pid_t>& inside) {
    std::erase_if(hidden, [&](const HiddenProcess& process) {
        return rule.claims(process.clues) && inside.insert(process.pid).second;
    });
    const auto counted = [&](std::int32_t pid) { return pid == applicationPid || inside.contains(pid); };
    for (bool added = true; added;) {
        added = std::erase_if(hidden, [&](const HiddenProcess& process) {
                    return HiddenExecutableRule::parentChainReaches(table, process.parent, counted) &&
                           inside.insert(process.pid).second;
                }) > 0;
    }
    return hidden;
}

}  // namespace

std::vector<pid_t> UninstallProcessSnapshot::appProcesses(const std::string& appPath, pid_t applicationPid,
                                                          ProcessTable& table) {
    const auto ids = listUserProcesses(table);
    const pid_t self = table.currentProcessId();
    const auto uid = table.currentUserId();
    HiddenExecutableRule rule(appPath);
    std::unordered_set<pid_t> inside;
    std::vector<HiddenProcess> hidden;

    for (const pid_t pid : ids) {
        if (pid < 1 || pid == self) continue;
        const auto info = table.info(pid);
        if (!info) {
            if (table.exists(pid)) throw UninstallRequest::failure(uninspectableMessage(pid));
            continue;
        }
        if (info->uid != uid || info->zombie || info->kernelThread) continue;
        auto lookup = ExecutableLocator::locate(table, info->identity());
        switch (lookup.kind) {
            case ExecutableLookup::Kind::gone: break;
            case ExecutableLookup::Kind::unverifiable: throw UninstallRequest::failure(uninspectableMessage(pid));
            case ExecutableLookup::Kind::path:
                if (isInside(lookup.path, rule.prefix())) inside.insert(pid);
                break;
            case ExecutableLookup::Kind::hidden:
                hidden.push_back({pid, info->parent, std::move(lookup.clues)});
                break;
        }
    }
    const auto unplaced = placeHidden(std::move(hidden), rule, table, applicationPid, inside);
    // A process started from a privileged file of the bundle may hide its executable and
    // show no clue: with such a file present, an unplaced hidden process may be one of ours.
    if (!unplaced.empty() && rule.directoryHoldsPrivilegedFiles()) {
        throw UninstallRequest::failure(uninspectableMessage(unplaced.front().pid));
    }

    std::vector<pid_t> result;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(result),
                 [&](pid_t pid) { return inside.contains(pid); });
    return result;
}

std::string UninstallProcessSnapshot::uninspectableMessage(pid_t pid) {
    return "Could not inspect process " + std::to_string(pid) + ". App retained for safety.";
}

}  // namespace pellora
