// How deep a JSON text nests, found by a scan of its brackets before anything is built:
// copying or writing out a value recurses once per level, so text from outside is refused
// unparsed when it nests deeper than its reader allows. Pure function; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellora {

// Whether brackets outside strings ever open deeper than `limit`.
bool jsonNestsDeeperThan(std::string_view text, std::size_t limit);

}  // namespace pellora
