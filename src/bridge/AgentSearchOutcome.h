// What the agent search tool answered: its standard output, read as one JSON object whose
// "outcome" the page receives. Output past the cap is never parsed, and text nested
// deeper than any answer is refused before it is built, since handing a value to the page
// copies and writes it out one level at a time. Pure function; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/Json.h"

namespace pellora {

inline constexpr std::size_t kAgentSearchMaxOutputBytes = 100000;
inline constexpr std::size_t kAgentSearchMaxNesting = 256;

// The object's "outcome", or null when it has none. Absent when `output` is longer than
// kAgentSearchMaxOutputBytes, nests deeper than kAgentSearchMaxNesting, or is not a JSON
// object.
std::optional<Json> agentSearchOutcome(std::string_view output);

}  // namespace pellora
