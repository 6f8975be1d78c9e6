// The named script world agents' scripts run in: it shares the page's document but none of
// its globals, prototypes or listeners, so a page cannot see or tamper with what an agent
// runs. Any thread (a constant).
#pragma once

namespace pellora {

inline constexpr char kAgentScriptWorld[] = "pellora-agent";

}  // namespace pellora
