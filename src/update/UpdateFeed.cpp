/*
 * Turns feed XML into checked release items. FeedXmlReader yields each item's raw text; check()
 * turns it into an UpdateItem or a reason, and parse keeps both lists in feed order. bestItem
 * picks the highest version above the running one whose minimum system version this system meets;
 * systemVersion reads that version from uname's kernel release. Versions must pass
 * isReleaseVersion and are ordered by EngineSync's comparison.
 */
#include "update/UpdateFeed.h"

#include <sys/utsname.h>

#include <charconv>
#include <variant>

#include "base/Strings.h"
#include "engine/EngineSync.h"
#include "platform/posix/update/Ed25519Verifier.h"
#include "platform/posix/update/FeedXmlReader.h"
#include "update/UpdateSettings.h"

namespace pellora {

namespace {

constexpr std::size_t kMaxVersionParts = 4;
constexpr std::size_t kMaxVersionDigits = 9;
constexpr std::size_t kSignatureBytes = 64;

// Trims the text; text that is only whitespace counts as absent, so "  " gives nullopt and " 1.2 "
// gives "1.2".
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto trimmed = std::string(trimmedWhitespace(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::uint64_t> archiveLength(const std::optional<std::string>& text) {
    const auto digits = nonEmpty(text);
    if (!digits) return std::nullopt;
    std::uint64_t value = 0;
    const auto* end = digits->data() + digits->size();
    const auto [at, error] = std::from_chars(digits->data(), end, value);
    // The whole text must be digits: "12ab" stops at 'a' and is refused, as are 0 and overflow. Up
    // to 2147483648 bytes is accepted.
    if (error != std::errc() || at != end || value == 0 || value > UpdateFeed::kMaxArchiveBytes) return std::nullopt;
    return value;
}

bool isSignature(const std::optional<std::string>& text) {
    if (!text) return false;
    // The decoded text must be exactly the 64 bytes of an Ed25519 signature.
    const auto bytes = Ed25519Verifier::decodeBase64(*text);
    return bytes && bytes->size() == kSignatureBytes;
}

using Checked = std::variant<UpdateItem, std::string>;

// The enclosure's part of the item, or why it is unusable.
std::optional<std::string> readEnclosure(const FeedItemText& text, UpdateItem& item) {
    // Writes into `item` only after every check passes, so a refused enclosure leaves its fields
    // untouched.
    if (!text.hasEnclosure) return "it has no <enclosure>";
    const auto url = nonEmpty(text.enclosureUrl);
    if (!url || !UpdateSettings::isAcceptableUrl(*url)) return "its enclosure URL is missing or not https";
    const auto length = archiveLength(text.enclosureLength);
    if (!length) return "its enclosure length is missing or not a size up to 2 GiB";
    // An absent type compares unequal to the string, so a missing type is refused too.
    if (nonEmpty(text.enclosureType) != "application/x-xz") return "its enclosure type is not application/x-xz";
    if (!isSignature(text.enclosureSignature)) return "its pellora:edSignature is missing or not an Ed25519 signature";
    item.archiveUrl = *url;
    item.archiveLength = *length;
    item.archiveSignature = std::string(trimmedWhitespace(*text.enclosureSignature));
    return std::nullopt;
}

Checked check(const FeedItemText& text) {
    UpdateItem item;
    const auto version = nonEmpty(text.version);
    // Without a version there is nothing to name the item by, so this reason has no label.
    if (!version) return std::string("an item has no pellora:version");
    const std::string label = "the item \"" + *version + "\" was skipped: ";
    if (!UpdateFeed::isReleaseVersion(*version)) return label + "its version is not a release version";
    item.version = *version;
    const auto display = nonEmpty(text.shortVersionString);
    if (!display) return label + "it has no pellora:shortVersionString";
    item.displayVersion = *display;
    item.releaseNotesHtml = nonEmpty(text.description);
    item.releaseNotesLink = nonEmpty(text.releaseNotesLink);
    if (item.releaseNotesLink && !UpdateSettings::isAcceptableUrl(*item.releaseNotesLink)) {
        return label + "its pellora:releaseNotesLink is not https";
    }
    // Either form of release notes suffices, but an item needs at least one.
    if (!item.releaseNotesHtml && !item.releaseNotesLink) return label + "it has no release notes";
    item.minimumSystemVersion = nonEmpty(text.minimumSystemVersion);
    if (item.minimumSystemVersion && !UpdateFeed::isReleaseVersion(*item.minimumSystemVersion)) {
        return label + "its pellora:minimumSystemVersion is not a version";
    }
    if (auto problem = readEnclosure(text, item)) return label + *problem;
    return item;
}

}  // namespace

bool UpdateFeed::isReleaseVersion(std::string_view version) {
    std::size_t parts = 1;
    std::size_t digits = 0;
    for (char c : version) {
        if (c == '.') {
            // Traces: "1.2.3" passes; "1..2" and ".1" fail at a dot with no digits before it;
            // "1.2.3.4.5" fails at its fifth part; "1." and "" fail the final digit check.
            if (digits == 0 || ++parts > kMaxVersionParts) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > kMaxVersionDigits) return false;
        } else {
            return false;
        }
    }
    return digits > 0;
}

int UpdateFeed::compareVersions(std::string_view a, std::string_view b) { return EngineSync::compareVersions(a, b); }

std::string UpdateFeed::systemVersion() {
    utsname name{};
    // "0" is itself a release version, so the result always stays comparable.
    if (::uname(&name) != 0) return "0";
    const std::string_view release(name.release);
    std::size_t end = 0;
    while (end < release.size() && ((release[end] >= '0' && release[end] <= '9') || release[end] == '.')) ++end;
    const auto numbers = release.substr(0, end);
    return isReleaseVersion(numbers) ? std::string(numbers) : "0";
}

UpdateFeed UpdateFeed::parse(std::string_view xml) {
    UpdateFeed feed;
    for (const auto& text : FeedXmlReader::read(xml)) {
        auto checked = check(text);
        if (auto* item = std::get_if<UpdateItem>(&checked)) {
            feed.items_.push_back(std::move(*item));
        } else {
            feed.skipped_.push_back(std::get<std::string>(std::move(checked)));
        }
    }
    return feed;
}

std::optional<UpdateItem> UpdateFeed::bestItem(std::string_view currentVersion, std::string_view systemVersion) const {
    const UpdateItem* best = nullptr;
    for (const auto& item : items_) {
        // Only versions above the running one are candidates.
        if (compareVersions(item.version, currentVersion) <= 0) continue;
        if (item.minimumSystemVersion && compareVersions(*item.minimumSystemVersion, systemVersion) > 0) continue;
        // Only a strictly higher version replaces `best`, so among equal versions the first in the
        // feed wins.
        if (!best || compareVersions(item.version, best->version) > 0) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace pellora
