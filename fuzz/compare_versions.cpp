// Version texts: comparison never crashes, is antisymmetric, reflexive, and ignores the
// white space around either side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/EngineSync.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Only the first newline splits: "1.2\n1.10\n" gives a "1.2" and b "1.10\n", so any later
    // newline stays in b; with no newline, b is empty.
    const auto split = input.find('\n');
    const std::string_view a = input.substr(0, split);
    const std::string_view b = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    using pellora::EngineSync;
    const int forward = EngineSync::compareVersions(a, b);
    // Results must be exactly -1, 0 or 1, which lets the swapped comparison be checked by plain
    // negation.
    if (forward < -1 || forward > 1) __builtin_trap();
    if (EngineSync::compareVersions(b, a) != -forward) __builtin_trap();
    if (EngineSync::compareVersions(a, a) != 0) __builtin_trap();
    // Surrounding a with a leading space and a trailing newline must leave the result unchanged.
    if (EngineSync::compareVersions(" " + std::string(a) + "\n", b) != forward) __builtin_trap();
    return 0;
}
