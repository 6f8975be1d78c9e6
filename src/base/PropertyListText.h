// The text of a property-list string node. libplist's own copy (`plist_get_string_val`)
// asserts, ending the program, on a text with a NUL inside, which a damaged or hostile
// file can hold; this reads the text with its length instead.
#pragma once

#include <plist/plist.h>

#include <optional>
#include <string>

namespace pellora {

// The node's text; absent for a missing node, a node of another type, or a text with a
// NUL inside (no key, path or name of ours can hold one).
std::optional<std::string> propertyListText(plist_t node);

}  // namespace pellora
