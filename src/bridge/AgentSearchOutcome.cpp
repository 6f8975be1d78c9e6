/*
 * Refuses output that is too long or nested too deeply before parsing, then returns the object's
 * "outcome", or JSON null when it has none.
 */
#include "bridge/AgentSearchOutcome.h"

#include "base/JsonNesting.h"

namespace pellora {

std::optional<Json> agentSearchOutcome(std::string_view output) {
    if (output.size() > kAgentSearchMaxOutputBytes || jsonNestsDeeperThan(output, kAgentSearchMaxNesting)) {
        return std::nullopt;
    }
    // The parse does not throw; text that is not valid JSON fails the object check below.
    Json answer = Json::parse(output.begin(), output.end(), nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    auto outcome = answer.find("outcome");
    if (outcome == answer.end()) return Json(nullptr);
    return std::move(*outcome);
}

}  // namespace pellora
