/*
 * Answers a page's browser worker signing request. The allowed origin must be a loopback host with
 * an explicit port, and that port selects the key file under application support. The arguments
 * must carry a timestamp in the int64 range and a string message within the size limit. The answer
 * is the hex HMAC-SHA256 of "timestamp|message" under the key. Failures become `browserFailure`
 * codes that tell a bad request apart from an unusable key file and from a non-hexadecimal key.
 */
#include "bridge/BrowserWorkerSigning.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/Sha256.h"
#include "base/Strings.h"
#include "base/Url.h"
#include "bridge/BrowserWorkerKey.h"
#include "browser/BrowserResponse.h"

namespace pellora {

namespace {

// The explicit port of a loopback origin; absent for any other origin.
std::optional<int> loopbackPort(const std::string& allowedOrigin) {
    const auto url = Url::parse(allowedOrigin);
    // A missing port or a port of zero or below gives no port.
    if (!url || !url->host || !url->port || *url->port <= 0) return std::nullopt;
    const std::string host = asciiLowercase(*url->host);
    if (host != "localhost" && host != "127.0.0.1" && host != "::1") return std::nullopt;
    return url->port;
}

// The timestamp as a signed 64-bit integer (a fraction is cut off); absent for anything
// that is not a number or lies outside that range.
std::optional<std::int64_t> timestampOf(const Json& args) {
    const auto it = args.find("timestamp");
    if (it == args.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // For example, 2^63 arrives as unsigned and is refused.
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    const double value = it->get<double>();
    // -2^63 is the least int64; 2^63 is one past the greatest.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
        return std::nullopt;
    }
    // The cast truncates toward zero: 1700000000.9 becomes 1700000000, and -1.5 becomes -1.
    return static_cast<std::int64_t>(value);
}

const std::string* messageOf(const Json& args) {
    const auto it = args.find("message");
    if (it == args.end() || !it->is_string()) return nullptr;
    const auto* text = it->get_ptr<const std::string*>();
    // The size is counted in bytes; a message one byte over the limit is refused like a missing
    // one.
    return text->size() <= kBrowserWorkerMaxMessageBytes ? text : nullptr;
}

}  // namespace

std::filesystem::path browserWorkerKeyFile(const std::filesystem::path& applicationSupport, int port) {
    // For example, port 8787 maps to <applicationSupport>/desktop-browser-bridge/8787.key.
    return applicationSupport / "desktop-browser-bridge" / (std::to_string(port) + ".key");
}

Json signForBrowserWorker(const std::string& allowedOrigin, const Json& args,
                          const std::filesystem::path& applicationSupport) {
    const auto port = loopbackPort(allowedOrigin);
    const auto timestamp = timestampOf(args);
    const std::string* message = messageOf(args);
    // Any of the three argument failures gives the same code, before any file is touched.
    if (!port || !timestamp || !message) return browserFailure("invalid_browser_worker_request");

    // The key file is read again on every call; nothing is cached between signings.
    const auto key = BrowserWorkerKey::read(browserWorkerKeyFile(applicationSupport, *port));
    if (const auto* refusal = std::get_if<BrowserWorkerKey::Refusal>(&key)) {
        return browserFailure(*refusal == BrowserWorkerKey::Refusal::invalidKey ? "invalid_browser_worker_key"
                                                                                : "browser_worker_not_initialized");
    }
    // The timestamp is written in decimal; for example, 1700000000 with "hello" is signed as
    // "1700000000|hello".
    const std::string signedText = std::to_string(*timestamp) + "|" + *message;
    return browserSuccess(
        Json{{"signature", hmacSha256Hex(std::get<BrowserWorkerKey>(key).bytes(), signedText)}});
}

}  // namespace pellora
