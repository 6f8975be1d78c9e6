/*
 * Turns an Engine's handshake response body into a DesktopHandshake in three steps: a size check,
 * a strict JSON decode that yields nothing on any type mismatch, and product, version and protocol
 * checks that throw ConnectionError. Oversized, malformed or foreign bodies all become the
 * handshake error. A well-formed body with another protocol number becomes the incompatible error,
 * so the two failures stay apart.
 */
#include "connections/DesktopHandshake.h"

#include <algorithm>
#include <optional>

#include "base/Json.h"
#include "connections/ConnectionError.h"

namespace pellora {

namespace {

// Types are checked exactly: "1" is no integer, 1.0 is no integer, null is no string.
std::optional<DesktopHandshake> decode(std::string_view body) {
    // With exceptions turned off, invalid JSON parses to a discarded value, which is not an object
    // and so is rejected by the next check.
    Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto product = json.find("product");
    auto version = json.find("version");
    auto protocol = json.find("desktop_protocol");
    auto capabilities = json.find("capabilities");
    if (product == json.end() || !product->is_string()) return std::nullopt;
    if (version == json.end() || !version->is_string()) return std::nullopt;
    if (protocol == json.end() || !protocol->is_number_integer()) return std::nullopt;
    if (capabilities == json.end() || !capabilities->is_array()) return std::nullopt;
    DesktopHandshake handshake;
    handshake.product = product->get<std::string>();
    handshake.version = version->get<std::string>();
    if (protocol->is_number_unsigned()) {
        // Beyond any protocol we know; kept out of the signed range so it stays "another protocol".
        auto value = protocol->get<std::uint64_t>();
        // For example, 18446744073709551615 becomes INT64_MAX here instead of wrapping to -1
        // through the cast.
        handshake.desktopProtocol = value > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(value);
    } else {
        handshake.desktopProtocol = protocol->get<std::int64_t>();
    }
    // One non-string entry rejects the whole handshake, not only that entry; an empty array is
    // accepted.
    for (const auto& capability : *capabilities) {
        if (!capability.is_string()) return std::nullopt;
        handshake.capabilities.push_back(capability.get<std::string>());
    }
    return handshake;
}

}  // namespace

// An exact, case-sensitive match, searched linearly.
bool DesktopHandshake::hasCapability(std::string_view capability) const {
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

DesktopHandshake DesktopHandshake::fromBody(std::string_view body) {
    // The size is checked before parsing, so an oversized body is never parsed at all.
    if (body.size() > maxBodyBytes) throw ConnectionError::handshake();
    auto handshake = decode(body);
    if (!handshake || handshake->product != "pellora" || handshake->version.empty()) {
        throw ConnectionError::handshake();
    }
    // Reached only by a body that passed every structural check, so the incompatible error never
    // hides a malformed answer.
    if (handshake->desktopProtocol != supportedProtocol) throw ConnectionError::incompatible();
    return *handshake;
}

}  // namespace pellora
