/*
 * Byte-level helpers that treat text as UTF-8 without decoding it: trimming, ASCII lowercasing,
 * UTF-16 length counting and escaping for double-quoted literals.
 */
#include "base/Strings.h"

#include <array>
#include <cstdio>

namespace pellora {

namespace {

// White space and line breaks, including the Unicode spaces a pasted address may carry.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

std::size_t spaceAt(std::string_view text, bool atEnd) {
    if (text.empty()) return 0;
    char c = atEnd ? text.back() : text.front();
    // The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
    // carriage return.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto matches = [&](std::string_view space) {
        return atEnd ? text.ends_with(space) : text.starts_with(space);
    };
    // Returns the matched sequence's byte length, 2 or 3 in UTF-8, so the caller strips whole
    // characters.
    for (auto space : kUnicodeSpaces) if (matches(space)) return space.size();
    return 0;
}

}  // namespace

std::string_view trimmedWhitespace(std::string_view text) {
    while (std::size_t n = spaceAt(text, false)) text.remove_prefix(n);
    while (std::size_t n = spaceAt(text, true)) text.remove_suffix(n);
    return text;
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Lead bytes from 0xF0 begin four-byte sequences, which need a surrogate pair: a four-byte
        // emoji counts 2, a two-byte accented letter counts 1.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string escapedForDoubleQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace pellora
