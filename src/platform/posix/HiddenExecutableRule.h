// Decides whether a live process whose executable the kernel hides runs from inside one
// directory. A process that is not dumpable (anything started from a set-user-id program,
// agents that protect their memory) keeps its executable to itself even from its own user,
// yet its arguments, short name and parent stay readable. Such a process counts as running
// from the directory only when an absolute argument, links resolved, lies inside it, or its
// short name is that of an executable inside it (the kernel keeps the first 15 bytes), or
// its parent chain reaches a process already counted (the callers follow parents).
// Everything else is someone else's agent and skipped. The directory itself is refused
// when it holds a set-user-id, set-group-id or capability-carrying file: a process started
// from one hides its executable and may pass none of these clues. Scans the directory at
// most once, on first need. One instance per inspection; the thread that made it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/ProcessTable.h"

namespace pellora {

// What is left to judge a process by when its executable is hidden.
struct HiddenProcessClues {
    std::vector<std::string> arguments;
    std::string commandName;
};

class HiddenExecutableRule {
public:
    // The kernel's limit on a process's short name.
    static constexpr std::size_t kCommandNameBytes = 15;

    // `directory` with links resolved; the filesystem root contains nothing.
    explicit HiddenExecutableRule(const std::filesystem::path& directory);

    // The resolved directory plus "/".
    const std::string& prefix() const { return prefix_; }
    // True when the directory holds a set-user-id, set-group-id or capability-carrying file,
    // or cannot be read through: then no hidden process can be told apart.
    bool directoryHoldsPrivilegedFiles();
    // An absolute argument inside the directory, or the short name of an executable in it.
    bool claims(const HiddenProcessClues& clues);

    // Walks up from `parent` through the parents' parents; true as soon as `counted` holds
    // for one of them. Stops at the top of the tree, at an unreadable record or a loop.
    static bool parentChainReaches(ProcessTable& table, std::int32_t parent,
                                   const std::function<bool(std::int32_t)>& counted);

private:
    void scan();

    std::string prefix_;
    bool scanned_ = false;
    bool privileged_ = false;
    std::set<std::string> commandNames_;
};

}  // namespace pellora
