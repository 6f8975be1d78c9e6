/*
 * Checks UTF-8 one sequence at a time. validSequenceLength measures the sequence at a position.
 * decodeUtf8Lossy copies each valid sequence and replaces each rejected lead byte, while
 * isValidUtf8 stops at the first rejection.
 */
#include "engine/Utf8Lossy.h"

#include <cstdint>

namespace pellora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `at`, or 0 when it is invalid (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t validSequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Only the second byte's bounds change with the lead byte; every later byte must lie in
    // 0x80–0xBF. For example E0 80 80 is rejected because 0x80 is below the 0xA0 floor that lead
    // E0 sets.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) { length = 3; low = 0xA0; }
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) { length = 3; high = 0x9F; }
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) { length = 4; low = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) { length = 4; high = 0x8F; }
    else return 0;
    // A sequence cut short by the end of the input counts as invalid, so its lead byte is
    // replaced.
    if (at + length > bytes.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string text;
    // Each byte becomes either itself or a three-byte replacement, so the output is never shorter
    // than the input and this reserve is a lower bound.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = validSequenceLength(bytes, at);
        if (length == 0) {
            text += kReplacement;
            // Only the lead byte is consumed, so its continuation bytes are examined again and
            // each gets its own replacement: a trailing E2 82 yields two replacements.
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = validSequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace pellora
