/*
 * Reads the update feed address and signing key from the bundle and rejects either when unusable,
 * logging why updates are off.
 */
#include "update/UpdateSettings.h"

#include <arpa/inet.h>

#include "base/Log.h"
#include "base/Strings.h"
#include "base/Url.h"

namespace pellora {

namespace {

bool isLoopbackHost(const std::string& host) {
    if (asciiLowercase(host) == "localhost" || host == "::1") return true;
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool UpdateSettings::isAcceptableUrl(std::string_view text) {
    const auto url = Url::parse(trimmedWhitespace(text));
    if (!url || !url->host) return false;
    const auto scheme = asciiLowercase(url->scheme);
    // The scheme is compared case-insensitively, so HTTPS passes; a URL without a host never does.
    return scheme == "https" || (scheme == "http" && isLoopbackHost(*url->host));
}

std::optional<UpdateSettings> UpdateSettings::read(const BundleInfo& bundle) {
    const auto feedUrl = bundle.infoString("PelloraUpdateFeedURL");
    const auto publicKey = bundle.infoString("PelloraUpdatePublicKey");
    if (!feedUrl || !publicKey) {
        // When both keys are missing, only the feed key is named.
        logLine("[update] Updates are off: Info.plist lacks " +
                std::string(!feedUrl ? "PelloraUpdateFeedURL" : "PelloraUpdatePublicKey"));
        return std::nullopt;
    }
    if (!isAcceptableUrl(*feedUrl)) {
        logLine("[update] Updates are off: PelloraUpdateFeedURL is neither https nor http on loopback");
        return std::nullopt;
    }
    auto verifier = Ed25519Verifier::fromBase64(*publicKey);
    if (!verifier) {
        logLine("[update] Updates are off: PelloraUpdatePublicKey is not the base64 of a 32-byte Ed25519 key");
        return std::nullopt;
    }
    // The stored address is the trimmed text that was checked, not the raw value.
    return UpdateSettings{std::string(trimmedWhitespace(*feedUrl)), std::move(*verifier)};
}

}  // namespace pellora
