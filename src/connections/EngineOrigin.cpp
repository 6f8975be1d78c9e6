/*
 * Checks a typed Engine address and rebuilds it as a canonical origin. canonicalOrigin trims the
 * text, checks every character against the URI character sets and takes the scheme, then splits
 * the authority. A bracketed host must parse as IPv6 through inet_pton and is rewritten in
 * compressed form. Any other host is lower-cased and, when it ends in a number, reread as IPv4 in
 * the forms browsers accept. The port is checked on its own and dropped when it equals the
 * scheme's default; canonicalLocation reuses this on the origin part of a full URL, and
 * normalizeOrigin turns a refusal into a ConnectionError.
 */
#include "connections/EngineOrigin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/Strings.h"
#include "connections/ConnectionError.h"

namespace pellora {

namespace {

// Largest port a URL may carry; portNumber compares against it after each digit, so its running
// value never grows far past it.
constexpr unsigned kMaxPort = 65535;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isGenDelim(char c) { return std::string_view(":/?#[]@").find(c) != std::string_view::npos; }
bool isUriChar(char c) { return isUnreserved(c) || isSubDelim(c) || isGenDelim(c); }

// Accepts only URI characters and percent escapes made of '%' plus two hex digits; "%4" or a
// trailing "%" is refused because fewer than two characters follow it.
bool wellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isUriChar(text[i])) {
            return false;
        }
    }
    return true;
}

// "https://host" → "https"; absent when there is no valid scheme.
std::optional<std::string_view> schemeOf(std::string_view text) {
    std::size_t colon = text.find(':');
    // Empty input finds no colon, so text[0] is read only when at least one character precedes the
    // colon.
    if (colon == 0 || colon == std::string_view::npos || !isAlpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return text.substr(0, colon);
}

// An IPv6 address as a browser shows it: lower-case hexadecimal pieces without leading
// zeros, the first longest run of two or more zero pieces written "::", no dotted tail.
std::string ipv6Text(const std::array<unsigned char, 16>& address) {
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = address[2 * i] * 256u + address[2 * i + 1];
    // runLength starts at 1, so only runs of two or more zero pieces qualify, and the strict
    // comparison keeps the first of equally long runs; runStart 8 means no "::" is written.
    std::size_t runStart = 8, runLength = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && pieces[end] == 0) ++end;
        if (end - i > runLength) runStart = i, runLength = end - i;
        i = end == i ? i + 1 : end;
    }
    std::string text;
    char piece[8];
    for (std::size_t i = 0; i < 8; ++i) {
        // The piece before the run has already appended its ':', so a middle or trailing run adds
        // one more, while a run at the start writes both; 1:0:0:0:0:0:0:2 gives "1:", ":", "2",
        // that is "1::2", and all zeros give "::".
        if (i == runStart) {
            text += i == 0 ? "::" : ":";
            i += runLength - 1;
            continue;
        }
        std::snprintf(piece, sizeof piece, "%x", pieces[i]);
        text += piece;
        if (i < 7) text += ':';
    }
    return text;
}

// One part of an IPv4 address: decimal, hexadecimal after "0x" or octal after a leading
// "0", as browsers read them; absent when the digits do not fit the radix.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    // Only a part of two or more characters takes a prefix: "0" alone is decimal zero, "0x" alone
    // leaves no digits and reads as 0, and "017" is octal 15.
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        unsigned digit;
        // Decimal digits are accepted in every radix and then checked against it, so "08" fails as
        // octal; OR-ing 0x20 lower-cases a hex letter, so 'A' and 'a' both give 10.
        if (isDigit(c)) digit = static_cast<unsigned>(c - '0');
        else if (radix == 16 && isHex(c)) digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else return std::nullopt;
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Checked after every digit, so the 64-bit accumulator never overflows and "4294967296" is
        // refused.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return value;
}

struct Ipv4Host {
    bool isAddress = false;        // false: a domain name, left as it is
    std::optional<std::string> text;  // the dotted-decimal form; absent for an invalid address
};

// A host that ends in a number is an IPv4 address in one of the forms browsers accept
// ("127.1", "0x7f.1", "2130706433", "017700000001") and is written as four decimals;
// one that ends in a number but is no valid address is refused.
Ipv4Host ipv4Host(std::string_view host) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // One trailing dot is dropped, so "127.0.0.1." still has four parts; an empty host leaves one
    // empty part, which is no number, so the host stays a name.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    const std::string_view last = parts.back();
    // A last part made only of digits counts even when it is no valid number, so "example.09" is
    // treated as an address and refused rather than kept as a name.
    const bool endsInNumber = (!last.empty() && std::all_of(last.begin(), last.end(), isDigit)) ||
                              ipv4Number(last).has_value();
    if (!endsInNumber) return {};
    if (parts.size() > 4) return {true, std::nullopt};
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto number = ipv4Number(parts[i]);
        if (!number) return {true, std::nullopt};
        const bool lastPart = i + 1 == parts.size();
        // Each part before the last is one byte, and the last fills the remaining bytes, with
        // limit 256 to the power (5 minus the part count). For "127.1", 127 is below 256, the last
        // limit is 2^24, and 127·2^24 + 1 prints as 127.0.0.1.
        const std::uint64_t limit = lastPart ? (std::uint64_t{1} << (8 * (5 - parts.size()))) : 256;
        if (*number >= limit) return {true, std::nullopt};
        address = lastPart ? address * limit + *number : address * 256 + *number;
    }
    return {true, std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
                      std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255)};
}

struct HostPort {
    std::string host;                 // lower-cased; IPv6 literals keep their brackets
    std::optional<std::string_view> port;  // digits after ":" (absent or empty: none given)
};

std::optional<HostPort> splitAuthority(std::string_view authority) {
    HostPort result;
    std::string_view rest;
    // A bracketed host must be a whole IPv6 address for inet_pton and may be followed only by ':'
    // and a port, so "[::1]x" is refused.
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string inner(authority.substr(1, close - 1));
        std::array<unsigned char, 16> address{};
        if (inet_pton(AF_INET6, inner.c_str(), address.data()) != 1) return std::nullopt;
        result.host = "[" + ipv6Text(address) + "]";
        rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else {
        std::size_t colon = authority.find(':');
        std::string_view host = authority.substr(0, colon);
        // Other hosts may use only unreserved characters and sub-delimiters, so a percent escape
        // that wellFormed let through is refused here.
        if (!std::all_of(host.begin(), host.end(), [](char c) { return isUnreserved(c) || isSubDelim(c); })) {
            return std::nullopt;
        }
        result.host = asciiLowercase(host);
        // After lower-casing, a host ending in a number is replaced by its dotted-decimal form, or
        // refused when it is no valid address.
        if (auto ipv4 = ipv4Host(result.host); ipv4.isAddress) {
            if (!ipv4.text) return std::nullopt;
            result.host = *ipv4.text;
        }
        if (colon != std::string_view::npos) rest = authority.substr(colon);
    }
    // A non-empty rest always begins with ':', so the port is what follows it; "host:" leaves an
    // empty port, which portNumber reads as none given.
    if (!rest.empty()) result.port = rest.substr(1);
    return result;
}

// The explicit port, 0 when none is given; absent when it is not a number in 1…65535.
std::optional<unsigned> portNumber(std::optional<std::string_view> digits) {
    // 0 stands for no port and cannot be mistaken for a given one, because an explicit "0" is
    // refused below.
    if (!digits || digits->empty()) return 0u;
    unsigned value = 0;
    for (char c : *digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kMaxPort) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> canonicalOrigin(std::string_view text) {
    text = trimmedWhitespace(text);
    if (!wellFormed(text)) return std::nullopt;
    auto scheme = schemeOf(text);
    if (!scheme) return std::nullopt;
    std::string_view rest = text.substr(scheme->size() + 1);
    // An address without "//", such as "https:host", has no authority and is refused.
    if (!rest.starts_with("//")) return std::nullopt;  // no host
    rest.remove_prefix(2);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view path = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
    if (path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    if (!path.empty() && path != "/") return std::nullopt;
    // An '@' means user information in the authority, which an origin never carries.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    auto hostPort = splitAuthority(authority);
    if (!hostPort || hostPort->host.empty() || hostPort->host == "0.0.0.0" || hostPort->host == "[::]") {
        return std::nullopt;
    }
    auto port = portNumber(hostPort->port);
    if (!port) return std::nullopt;

    std::string lowerScheme = asciiLowercase(*scheme);
    unsigned defaultPort;
    // The scheme is checked only after host and port; http and https are the only ones that pass,
    // each with its own default port.
    if (lowerScheme == "https") {
        defaultPort = 443;
    } else if (lowerScheme == "http") {
        defaultPort = 80;
    } else {
        return std::nullopt;
    }
    std::string origin = lowerScheme + "://" + hostPort->host;
    if (*port != 0 && *port != defaultPort) origin += ":" + std::to_string(*port);
    return origin;
}

std::optional<std::string> canonicalLocation(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::size_t pathStart = url.find_first_of("/?#", separator + 3);
    auto origin = canonicalOrigin(url.substr(0, pathStart));
    if (!origin) return std::nullopt;
    return *origin + std::string(pathStart == std::string_view::npos ? "" : url.substr(pathStart));
}

std::string normalizeOrigin(std::string_view text) {
    auto origin = canonicalOrigin(text);
    // Lets callers treat a refused address as an error instead of an absent value.
    if (!origin) throw ConnectionError::address();
    return *origin;
}

}  // namespace pellora
