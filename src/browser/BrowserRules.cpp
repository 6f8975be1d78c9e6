/*
 * Checks the strings that browser commands carry: identifiers by length and character set, URLs by
 * a character scan and then a parse that must give an http or https scheme and a non-empty host,
 * and origins rebuilt from a parsed URL's scheme, host and port.
 */
#include "browser/BrowserRules.h"

#include <algorithm>
#include <cctype>

#include "base/Strings.h"
#include "base/Url.h"

namespace pellora {

namespace {

constexpr std::size_t kMaxIdentifierLength = 200;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A URL string a strict URL-components parser accepts: printable ASCII without the
// characters URLs must escape, and every "%" starting an escape.
bool isWellFormedUrlText(std::string_view text) {
    static constexpr std::string_view kExcluded = "\"<>\\^`{|} ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f || kExcluded.find(static_cast<char>(c)) != std::string_view::npos) return false;
        // A "%" needs two hex digits after it: "%2F" passes, while "%2" or a trailing "%" fails
        // because i + 2 must still fall inside the text.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
    }
    return true;
}

}  // namespace

bool isBrowserIdentifier(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdentifierLength) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

bool passesBrowserUrlRule(std::string_view text) {
    // Only this exact spelling is let through early; every other text must pass both the character
    // scan and the parse.
    if (text == "about:blank") return true;
    if (!isWellFormedUrlText(text)) return false;
    const auto url = Url::parse(text);
    if (!url || !url->host || url->host->empty()) return false;
    const std::string scheme = asciiLowercase(url->scheme);
    return scheme == "http" || scheme == "https";
}

std::string browserOriginOf(std::string_view text) {
    const auto url = Url::parse(text);
    if (!url || url->scheme.empty() || !url->host || url->host->empty()) return "unknown origin";
    std::string origin = asciiLowercase(url->scheme) + "://" + asciiLowercase(*url->host);
    if (url->port) origin += ":" + std::to_string(*url->port);
    return origin;
}

}  // namespace pellora
