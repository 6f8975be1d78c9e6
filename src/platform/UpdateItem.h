// One release a feed offers: what the update windows show and what the download needs.
// Only items that passed the feed's checks are ever built. Value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellora {

struct UpdateItem {
    std::string version;             // compared with the bundle's CFBundleVersion
    std::string displayVersion;      // shown to the person
    std::optional<std::string> releaseNotesHtml;
    std::optional<std::string> releaseNotesLink;
    std::optional<std::string> minimumSystemVersion;
    std::string archiveUrl;
    std::uint64_t archiveLength = 0;
    std::string archiveSignature;    // base64 of the Ed25519 signature of the archive bytes
};

}  // namespace pellora
