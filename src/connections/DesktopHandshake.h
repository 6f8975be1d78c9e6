// What an Engine answers to the desktop handshake: product, version, desktop protocol and
// capabilities. Decoding is strict: every key present with its JSON type, other keys
// ignored. Plain value; any thread (decoding errors read the desktop language's texts, so
// decode on the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

struct DesktopHandshake {
    std::string product;
    std::string version;
    std::int64_t desktopProtocol = 0;
    std::vector<std::string> capabilities;

    // The one protocol this application speaks.
    static constexpr std::int64_t supportedProtocol = 1;
    // Longest body taken as a handshake.
    static constexpr std::size_t maxBodyBytes = 16384;

    bool hasCapability(std::string_view capability) const;

    // The handshake in `body`: throws ConnectionError::handshake() for a body over
    // maxBodyBytes, anything but a JSON object with the four keys of their types, another
    // product or an empty version; ConnectionError::incompatible() for another protocol.
    static DesktopHandshake fromBody(std::string_view body);

    bool operator==(const DesktopHandshake&) const = default;
};

}  // namespace pellora
