// Follows the processes a command started, cheaply enough to look every 100 ms while the
// command runs: each look lists the process ids (nothing is inspected) and reads the
// record only of ids that appeared since the previous look, following those whose parent
// is followed already. A process seen once stays followed after its parent exits, so a
// grandchild orphaned by an intermediate process is still found. The first listing is
// taken before the command starts, so nothing older is ever read. Used by one run on one
// thread; owns nothing but its sets.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/UpdateProcessTree.h"
#include "platform/ProcessTable.h"

namespace pellora {

class DescendantTracker {
public:
    explicit DescendantTracker(ProcessTable& table);

    // Starts following `root` (the command's own process).
    void follow(const Identity& root);
    // One look at the process list; a failing listing only skips this look.
    void look();
    // Every process followed so far, the root included.
    const UpdateProcessTree::IdentitySet& followed() const { return followed_; }

private:
    std::optional<std::vector<std::int32_t>> sortedIds();

    ProcessTable& table_;
    UpdateProcessTree::IdentitySet followed_;
    std::unordered_map<std::int32_t, Identity> followedByPid_;
    std::vector<std::int32_t> known_;  // sorted ids of the previous listing
};

}  // namespace pellora
