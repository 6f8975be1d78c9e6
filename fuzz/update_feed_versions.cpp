// Feed item versions: whatever a feed holds, the release check never crashes, and among
// versions it accepts the order is total: antisymmetric, reflexive and transitive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pellora::UpdateFeed;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (auto& part : parts) {
        const auto split = input.find('\n');
        part = input.substr(0, split);
        input = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    }
    for (const auto& part : parts) {
        if (!UpdateFeed::isReleaseVersion(part)) return 0;
    }
    const auto [a, b, c] = parts;
    const int ab = UpdateFeed::compareVersions(a, b);
    if (ab < -1 || ab > 1 || UpdateFeed::compareVersions(b, a) != -ab) __builtin_trap();
    if (UpdateFeed::compareVersions(a, a) != 0) __builtin_trap();
    const int bc = UpdateFeed::compareVersions(b, c);
    if (ab <= 0 && bc <= 0 && UpdateFeed::compareVersions(a, c) > 0) __builtin_trap();
    return 0;
}
