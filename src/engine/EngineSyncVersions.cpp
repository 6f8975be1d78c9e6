// Version comparison of the Engine payload against an installation: numeric cores, then
// pre-release identifiers ("1.2.0-beta.2" < "1.2.0").
#include "engine/EngineSync.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace pellora {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII-only lowering; bytes outside A–Z, including UTF-8 bytes, pass through unchanged.
char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int sign(int difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// A signed decimal integer with an optional leading sign; absent for anything else,
// including a number out of range.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign, or a second sign after the first, fails here or in the digit check that
    // follows.
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
    }
    std::int64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // With only digits left, from_chars fails only on a magnitude beyond int64, such as a 20-digit
    // identifier, which then counts as not a number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -magnitude : magnitude;
}

// The pieces of `text` between `separator`s, empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    // Example: "1..2." yields "1" and "2"; an empty text yields no pieces.
    while (!text.empty()) {
        auto at = text.find(separator);
        auto piece = text.substr(0, at);
        if (!piece.empty()) result.push_back(piece);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return result;
}

// Runs of digits without their leading zeros compare by value; everything else compares
// letter by letter, ignoring ASCII case.
int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros are skipped, but the last digit is kept, so "007" gives "7" and "000"
            // gives "0"; a longer stripped run is the larger number, and equal lengths compare
            // digit by digit.
            auto run = [](std::string_view text, std::size_t& at) {
                while (at < text.size() && text[at] == '0' && at + 1 < text.size() && isDigit(text[at + 1])) ++at;
                const std::size_t begin = at;
                while (at < text.size() && isDigit(text[at])) ++at;
                return text.substr(begin, at - begin);
            };
            auto left = run(a, i);
            auto right = run(b, j);
            // Example: "rc10" against "rc9" reaches the runs "10" and "9"; length 2 beats 1, so
            // rc10 is later.
            if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
            if (int order = left.compare(right)) return sign(order);
            // Equal runs leave both cursors past their digits, so "a01b" and "a1b" compare equal.
            continue;
        }
        const auto left = static_cast<unsigned char>(foldCase(a[i]));
        const auto right = static_cast<unsigned char>(foldCase(b[j]));
        if (left != right) return left < right ? -1 : 1;
        ++i;
        ++j;
    }
    // Every compared character matched, so the text with characters left over is greater: "beta" <
    // "beta2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

struct ParsedVersion {
    std::vector<std::int64_t> core;
    std::vector<std::string_view> preRelease;
};

ParsedVersion parseVersion(std::string_view text) {
    ParsedVersion version;
    auto dash = text.find('-');
    // A core part that is not a plain integer counts as 0, so "1.x" parses as 1.0; only the first
    // '-' splits, so "1.2.0-beta.2" gives core 1,2,0 and identifiers beta and 2.
    for (auto piece : pieces(text.substr(0, dash), '.')) version.core.push_back(parseInteger(piece).value_or(0));
    if (dash != std::string_view::npos) version.preRelease = pieces(text.substr(dash + 1), '.');
    return version;
}

// Identifiers that differ as text: numbers by value (0 when only their spelling differs,
// as "01" and "1"), a number below a word, words in natural order.
int compareIdentifiers(std::string_view a, std::string_view b) {
    auto left = parseInteger(a);
    auto right = parseInteger(b);
    if (left && right) return *left < *right ? -1 : (*left > *right ? 1 : 0);
    // Any number precedes any word: "2" < "alpha".
    if (left) return -1;
    if (right) return 1;
    return naturalCompare(a, b);
}

}  // namespace

std::string EngineSync::trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

int EngineSync::compareVersions(std::string_view a, std::string_view b) {
    // The trimmed copies are kept in named strings because the parsed versions hold views into
    // them.
    const std::string left = trimmed(a);
    const std::string right = trimmed(b);
    const auto va = parseVersion(left);
    const auto vb = parseVersion(right);
    // Missing core parts count as 0, so "1.2" and "1.2.0" have equal cores.
    for (std::size_t i = 0; i < std::max(va.core.size(), vb.core.size()); ++i) {
        const std::int64_t x = i < va.core.size() ? va.core[i] : 0;
        const std::int64_t y = i < vb.core.size() ? vb.core[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    // A release outranks any pre-release of the same core: "1.2.0" > "1.2.0-beta".
    if (va.preRelease.empty() != vb.preRelease.empty()) return va.preRelease.empty() ? 1 : -1;
    for (std::size_t i = 0;; ++i) {
        const bool aDone = i >= va.preRelease.size();
        const bool bDone = i >= vb.preRelease.size();
        if (aDone && bDone) return 0;
        // When all shared identifiers are equal, the shorter list is earlier: "1.0-beta" <
        // "1.0-beta.1".
        if (aDone) return -1;
        if (bDone) return 1;
        if (va.preRelease[i] == vb.preRelease[i]) continue;
        const int order = compareIdentifiers(va.preRelease[i], vb.preRelease[i]);
        // Numbers equal in value but spelled differently, such as "01" and "1", move on to the
        // next identifier; any other tie from compareIdentifiers ends the comparison as equal.
        const bool bothNumeric = parseInteger(va.preRelease[i]) && parseInteger(vb.preRelease[i]);
        if (order != 0 || !bothNumeric) return order;
    }
}

}  // namespace pellora
