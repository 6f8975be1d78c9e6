/*
 * Decides whether a frame's security origin is the one an allowed http or https URL names, by
 * comparing scheme, host and effective port, where both sides fall back to the scheme's default
 * port.
 */
#include "bridge/FrameOrigin.h"

#include "base/Strings.h"
#include "base/Url.h"

namespace pellora {

namespace {

// A host compared case-blind, with the brackets of an IPv6 literal trimmed from both ends.
std::string bareHost(const std::string& host) {
    // Trimming works on a view, so only the lowercased result is a new string.
    std::string_view view = host;
    while (!view.empty() && (view.front() == '[' || view.front() == ']')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == '[' || view.back() == ']')) view.remove_suffix(1);
    return asciiLowercase(view);
}

}  // namespace

bool frameOriginMatches(const SecurityOrigin& origin, const std::string& allowedURL) {
    auto allowed = Url::parse(allowedURL);
    if (!allowed || !allowed->host) return false;
    const std::string scheme = asciiLowercase(allowed->scheme);
    if (scheme != "https" && scheme != "http") return false;
    if (asciiLowercase(origin.protocol) != scheme) return false;
    if (bareHost(origin.host) != bareHost(*allowed->host)) return false;
    const int defaultPort = scheme == "https" ? 443 : 80;
    const int framePort = origin.port == 0 ? defaultPort : origin.port;
    return framePort == allowed->port.value_or(defaultPort);
}

}  // namespace pellora
