// The releases an update feed offers, checked item by item: an item missing a field, with
// a version that is not plain dotted numbers, an unusable enclosure or signature, is
// skipped with its reason, and the rest stay usable. Picks the release to offer. Value
// type; built on a worker or the main thread, read anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UpdateItem.h"

namespace pellora {

class UpdateFeed {
public:
    static constexpr std::uint64_t kMaxArchiveBytes = 2ull * 1024 * 1024 * 1024;

    // Throws UpdaterError (feedRefused) when the document itself is refused.
    static UpdateFeed parse(std::string_view xml);

    // Whether `version` is one to four dot-separated numbers of at most nine digits each:
    // what a release carries, and small enough that no comparison can overflow.
    static bool isReleaseVersion(std::string_view version);
    // The version order the application uses everywhere: -1, 0 or 1.
    static int compareVersions(std::string_view a, std::string_view b);
    // This system's version: the numbers leading the kernel release ("6.1.0-13-amd64" →
    // "6.1.0").
    static std::string systemVersion();

    // The highest release above `currentVersion` that runs on `systemVersion`; absent when
    // there is none.
    std::optional<UpdateItem> bestItem(std::string_view currentVersion, std::string_view systemVersion) const;

    const std::vector<UpdateItem>& items() const { return items_; }
    // Why each skipped item was skipped, in feed order.
    const std::vector<std::string>& skipped() const { return skipped_; }

private:
    std::vector<UpdateItem> items_;
    std::vector<std::string> skipped_;
};

}  // namespace pellora
