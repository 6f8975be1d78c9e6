// Reported locales: never crash; a result is one of the nine codes and normalises to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "texts/DesktopLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (pellora::textRecordIndex(input) >= pellora::kDesktopLanguageCount) __builtin_trap();
    auto code = pellora::normalizeLanguage(input);
    if (!code) return 0;
    // Locales are limited in characters, not bytes: a UTF-8 character starts at every byte
    // that is not a continuation byte.
    const auto characters = std::count_if(input.begin(), input.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (characters > 35 || !pellora::desktopLanguageIndex(*code)) __builtin_trap();
    if (pellora::normalizeLanguage(*code) != code) __builtin_trap();
    return 0;
}
