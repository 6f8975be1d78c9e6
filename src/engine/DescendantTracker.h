// Follows the processes a command started, cheaply enough to look every 100 ms while the
// command runs. Where the kernel lists each process's children, a look reads only the
// children of the processes followed so far (a cost that does not grow with the number of
// processes on the machine); elsewhere it lists the process ids (nothing is inspected) and
// reads the record only of ids that appeared since the previous look, the first listing
// taken before the command starts. Either way a process seen once stays followed after its
// parent exits, so a grandchild orphaned by an intermediate process is still found. Used
// by one run on one thread; owns nothing but its sets.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/UpdateProcessTree.h"
#include "platform/ProcessTable.h"

namespace pellora {

class DescendantTracker {
public:
    explicit DescendantTracker(ProcessTable& table);

    // Starts following `root` (the command's own process).
    void follow(const Identity& root);
    // One look at the processes; a failing listing only skips this look.
    void look();
    // Every process followed so far, the root included.
    const UpdateProcessTree::IdentitySet& followed() const { return followed_; }

private:
    void lookAtChildren();
    void lookAtListing();
    std::optional<std::vector<std::int32_t>> sortedIds();
    // The record of a live process of this user; absent for anything else.
    std::optional<ProcessInfo> liveRecord(std::int32_t pid);
    bool stillFollowed(std::int32_t pid);

    ProcessTable& table_;
    const bool listsChildren_;
    UpdateProcessTree::IdentitySet followed_;
    std::unordered_map<std::int32_t, Identity> followedByPid_;
    std::unordered_set<std::int32_t> alive_;  // followed processes that may still have children
    std::vector<std::int32_t> known_;         // sorted ids of the previous listing
};

}  // namespace pellora
