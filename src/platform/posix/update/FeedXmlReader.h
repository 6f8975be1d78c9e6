// Reads the items of an update feed (RSS 2.0 with the updater's namespace) as the texts they
// hold, without judging them: the feed's rules live with the updater. Refuses, before or
// while parsing, anything larger than 1 MiB, anything that is not well-formed XML, and any
// document type declaration, so no entity is ever declared, expanded or fetched; the
// parser never touches the network. Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// The texts of one <item>; absent where the element or attribute is missing.
struct FeedItemText {
    std::optional<std::string> version;
    std::optional<std::string> shortVersionString;
    std::optional<std::string> description;
    std::optional<std::string> releaseNotesLink;
    std::optional<std::string> minimumSystemVersion;
    bool hasEnclosure = false;
    std::optional<std::string> enclosureUrl;
    std::optional<std::string> enclosureLength;
    std::optional<std::string> enclosureType;
    std::optional<std::string> enclosureSignature;
};

class FeedXmlReader {
public:
    static constexpr std::size_t kMaxBytes = 1024 * 1024;
    static constexpr const char* kNamespace = "https://pellora.invalid/update";

    // The feed's items in document order. Throws UpdaterError (feedRefused) naming the
    // reason when the document is refused.
    static std::vector<FeedItemText> read(std::string_view xml);
};

}  // namespace pellora
