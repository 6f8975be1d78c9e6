/*
 * Reads a string node's text by pointer and length, refusing other node types.
 */
#include "base/PropertyListText.h"

#include <cstdint>

namespace pellora {

std::optional<std::string> propertyListText(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    std::string result(text, static_cast<std::size_t>(length));
    // The length-based copy keeps any embedded NUL, so it can be detected here.
    if (result.find('\0') != std::string::npos) return std::nullopt;
    return result;
}

}  // namespace pellora
