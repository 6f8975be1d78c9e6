#include "engine/DescendantTracker.h"

#include <algorithm>
#include <iterator>

namespace pellora {

DescendantTracker::DescendantTracker(ProcessTable& table)
    : table_(table), listsChildren_(table.listsChildren()) {
    if (listsChildren_) return;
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
    alive_.insert(root.pid);
}

void DescendantTracker::look() {
    if (listsChildren_) {
        lookAtChildren();
    } else {
        lookAtListing();
    }
}

std::optional<ProcessInfo> DescendantTracker::liveRecord(std::int32_t pid) {
    auto info = table_.info(pid);
    if (!info || !UpdateProcessTree::isLiveProcessOf(*info, table_.currentUserId())) return std::nullopt;
    return info;
}

bool DescendantTracker::stillFollowed(std::int32_t pid) {
    auto info = table_.info(pid);
    return info && info->identity() == followedByPid_.at(pid);
}

void DescendantTracker::lookAtChildren() {
    std::vector<std::int32_t> parents(alive_.begin(), alive_.end());
    while (!parents.empty()) {
        const auto parent = parents.back();
        parents.pop_back();
        auto children = table_.children(parent);
        if (!children) continue;  // unreadable now; the next look tries again
        if (children->empty()) {
            if (!table_.exists(parent)) alive_.erase(parent);
            continue;
        }
        bool parentChecked = false;
        for (std::int32_t child : *children) {
            if (followedByPid_.contains(child)) continue;
            // A new child: first make sure the id still names the process followed, not a
            // newcomer that took the id after it exited.
            if (!parentChecked && !stillFollowed(parent)) {
                alive_.erase(parent);
                break;
            }
            parentChecked = true;
            if (auto info = liveRecord(child); info && info->parent == parent) {
                follow(info->identity());
                parents.push_back(child);
            }
        }
    }
}

void DescendantTracker::lookAtListing() {
    auto ids = sortedIds();
    if (!ids) return;
    std::vector<std::int32_t> appeared;
    std::set_difference(ids->begin(), ids->end(), known_.begin(), known_.end(), std::back_inserter(appeared));
    known_ = std::move(*ids);

    // The new processes of this user that are still alive, with their parents.
    std::vector<std::pair<Identity, std::int32_t>> candidates;
    for (std::int32_t pid : appeared) {
        if (auto info = liveRecord(pid)) candidates.push_back({info->identity(), info->parent});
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
