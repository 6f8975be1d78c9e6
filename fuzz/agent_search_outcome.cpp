// The agent search tool's output from arbitrary bytes: reading it never crashes, nothing
// past the output cap or nested past the answer depth is ever taken, and what is taken is
// exactly the "outcome" of a JSON object (null when it has none).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/JsonNesting.h"
#include "bridge/AgentSearchOutcome.h"

using namespace pellora;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto outcome = agentSearchOutcome(output);
    if (!outcome) return 0;
    require(output.size() <= kAgentSearchMaxOutputBytes);
    require(!jsonNestsDeeperThan(output, kAgentSearchMaxNesting));
    const Json whole = Json::parse(output.begin(), output.end(), nullptr, false);
    require(whole.is_object());
    require(*outcome == whole.value("outcome", Json(nullptr)));
    // What the page receives is written out and read back unchanged.
    require(Json::parse(outcome->dump(), nullptr, false) == *outcome);
    return 0;
}
