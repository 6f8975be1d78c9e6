// Handshake bodies from an untrusted Engine: never crash; whatever is accepted is a
// "pellora" handshake of protocol 1 with a version, from a body within the size limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/fakes/NullUserDefaults.h"
#include "connections/ConnectionError.h"
#include "connections/DesktopHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Error descriptions are looked up in the desktop language, read from the user defaults.
    static pellora::NullUserDefaults defaults;
    pellora::UserDefaults::setStandard(&defaults);
    std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        auto handshake = pellora::DesktopHandshake::fromBody(body);
        if (size > pellora::DesktopHandshake::maxBodyBytes) __builtin_trap();
        if (handshake.product != "pellora" || handshake.version.empty()) __builtin_trap();
        if (handshake.desktopProtocol != pellora::DesktopHandshake::supportedProtocol) __builtin_trap();
    } catch (const pellora::ConnectionError&) {
    }
    return 0;
}
