/*
 * Judges processes with hidden executables against one directory. The constructor fixes the
 * resolved prefix; claims tries absolute arguments first and scans the directory only to compare
 * short names, and that scan also sets the flag directoryHoldsPrivilegedFiles reports.
 * parentChainReaches only reads process records.
 */
#include "platform/posix/HiddenExecutableRule.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <unordered_set>

#include "base/Paths.h"

namespace pellora {

namespace {

constexpr mode_t kAnyExecute = S_IXUSR | S_IXGRP | S_IXOTH;

bool carriesCapabilities(const std::filesystem::path& file) {
    // With size zero lgetxattr only asks for the attribute's length, without following a link; any
    // failure, such as no such attribute, counts as none.
    return ::lgetxattr(file.c_str(), "security.capability", nullptr, 0) >= 0;
}

}  // namespace

HiddenExecutableRule::HiddenExecutableRule(const std::filesystem::path& directory)
    : prefix_(resolvingSymlinks(directory).string() + "/") {}

void HiddenExecutableRule::scan() {
    if (scanned_) return;
    // Set before the walk, so a failed walk is not retried on a later call.
    scanned_ = true;
    if (prefix_.size() <= 1) return;
    std::error_code error;
    // Links are not followed: what they point at lies outside unless it is inside anyway.
    std::filesystem::recursive_directory_iterator walk(prefix_, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        const auto& path = walk->path();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // Set-id bits count on any regular file, capabilities only on executable ones.
        if ((status.st_mode & (S_ISUID | S_ISGID)) != 0) privileged_ = true;
        if ((status.st_mode & kAnyExecute) == 0) continue;
        if (carriesCapabilities(path)) privileged_ = true;
        // Cut like the kernel's short name: pellora-helper-daemon is kept as pellora-helper-.
        commandNames_.insert(path.filename().string().substr(0, kCommandNameBytes));
    }
    // A part that cannot be read may hold anything.
    if (error) privileged_ = true;
}

bool HiddenExecutableRule::directoryHoldsPrivilegedFiles() {
    scan();
    return privileged_;
}

bool HiddenExecutableRule::claims(const HiddenProcessClues& clues) {
    if (prefix_.size() <= 1) return false;
    for (const auto& argument : clues.arguments) {
        if (argument.starts_with('/') && isInside(resolvingSymlinks(argument).string(), prefix_)) return true;
    }
    scan();
    return !clues.commandName.empty() && commandNames_.contains(clues.commandName);
}

bool HiddenExecutableRule::parentChainReaches(ProcessTable& table, std::int32_t parent,
                                              const std::function<bool(std::int32_t)>& counted) {
    std::unordered_set<std::int32_t> seen;
    // seen ends a loop and pid 0 ends the walk; parent itself is tested before its record is read.
    for (std::int32_t pid = parent; pid > 0 && seen.insert(pid).second;) {
        if (counted(pid)) return true;
        const auto info = table.info(pid);
        if (!info) return false;
        pid = info->parent;
    }
    return false;
}

}  // namespace pellora
