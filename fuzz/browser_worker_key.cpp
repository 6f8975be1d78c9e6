// Browser worker key files' content from arbitrary bytes: parsing never crashes, a key is
// always 32 bytes whose hexadecimal form is the trimmed content (case aside), and the only
// content refused as "invalid key" is 64 characters that do not all pair up as hexadecimal.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Strings.h"
#include "bridge/BrowserWorkerKey.h"

using namespace pellora;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string lowerHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto key = BrowserWorkerKey::parse(content);
    const std::string_view trimmed = trimmedWhitespace(content);
    if (const auto* parsed = std::get_if<BrowserWorkerKey>(&key)) {
        require(parsed->bytes().size() == BrowserWorkerKey::kKeyBytes);
        require(trimmed.size() == 2 * BrowserWorkerKey::kKeyBytes);
        require(lowerHex(parsed->bytes()) == asciiLowercase(trimmed));
    } else if (std::get<BrowserWorkerKey::Refusal>(key) == BrowserWorkerKey::Refusal::invalidKey) {
        // 64 characters take at least 64 bytes; not every one of them a hexadecimal digit.
        require(trimmed.size() >= 2 * BrowserWorkerKey::kKeyBytes);
        bool allHex = trimmed.size() == 2 * BrowserWorkerKey::kKeyBytes;
        for (char c : trimmed) allHex = allHex && std::isxdigit(static_cast<unsigned char>(c));
        require(!allHex);
    }
    return 0;
}
