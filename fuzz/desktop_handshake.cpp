// Handshake bodies from an untrusted Engine: never crash; whatever is accepted is a
// "pellora" handshake of protocol 1 with a version, from a body within the size limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connections/ConnectionError.h"
#include "connections/DesktopHandshake.h"
#include "platform/UserDefaults.h"

namespace {

// Error descriptions are looked up in the desktop language, read from the user defaults.
class NoDefaults final : public pellora::UserDefaults {
public:
    std::optional<bool> boolForKey(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> stringForKey(const std::string&) const override { return std::nullopt; }
    std::optional<Data> dataForKey(const std::string&) const override { return std::nullopt; }
    void setBool(const std::string&, bool) override {}
    void setString(const std::string&, const std::string&) override {}
    void setData(const std::string&, const Data&) override {}
    void removeObject(const std::string&) override {}
    bool synchronize() override { return true; }
    void removePersistentDomain() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NoDefaults defaults;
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
