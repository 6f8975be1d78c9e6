// Update feeds: any document is parsed or refused without crashing, and every item that is
// kept satisfies the feed's rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/UpdaterError.h"
#include "update/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pellora::UpdateFeed;
    try {
        const auto feed = UpdateFeed::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& item : feed.items()) {
            if (!UpdateFeed::isReleaseVersion(item.version)) __builtin_trap();
            if (item.archiveLength == 0 || item.archiveLength > UpdateFeed::kMaxArchiveBytes) __builtin_trap();
            if (!item.releaseNotesHtml && !item.releaseNotesLink) __builtin_trap();
        }
        if (auto best = feed.bestItem("1.0.0", "6.1")) {
            if (UpdateFeed::compareVersions(best->version, "1.0.0") != 1) __builtin_trap();
        }
    } catch (const pellora::UpdaterError&) {
    }
    return 0;
}
