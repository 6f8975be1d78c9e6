#include "engine/DescendantTracker.h"

#include <algorithm>
#include <iterator>

namespace pellora {

DescendantTracker::DescendantTracker(ProcessTable& table) : table_(table) {
    if (auto ids = sortedIds()) known_ = std::move(*ids);
}

std::optional<std::vector<std::int32_t>> DescendantTracker::sortedIds() {
    auto ids = table_.processIds();
    if (ids) std::sort(ids->begin(), ids->end());
    return ids;
}

void DescendantTracker::follow(const Identity& root) {
    followed_.insert(root);
    followedByPid_[root.pid] = root;
}

void DescendantTracker::look() {
    auto ids = sortedIds();
    if (!ids) return;
    std::vector<std::int32_t> appeared;
    std::set_difference(ids->begin(), ids->end(), known_.begin(), known_.end(), std::back_inserter(appeared));
    known_ = std::move(*ids);

    // The new processes of this user that are still alive, with their parents.
    std::vector<std::pair<Identity, std::int32_t>> candidates;
    for (std::int32_t pid : appeared) {
        auto info = table_.info(pid);
        if (!info || info->uid != table_.currentUserId() || info->zombie || info->kernelThread) continue;
        candidates.push_back({Identity{pid, info->startSeconds, info->startMicroseconds}, info->parent});
    }
    // A new child of a new child counts too, whatever order the listing gave them.
    for (bool added = true; added;) {
        added = false;
        std::erase_if(candidates, [&](const auto& candidate) {
            if (!followedByPid_.contains(candidate.second)) return false;
            follow(candidate.first);
            added = true;
            return true;
        });
    }
}

}  // namespace pellora
