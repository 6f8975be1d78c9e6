// What agent control of a tab amounts to at a moment: the derived state the page is told,
// the tab's current URL the origin checks read, and the epoch a request's number stands
// for. Pure functions; main thread in practice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"
#include "browser/TabRecord.h"

namespace pellora {

// The state of agent control at wall-clock time `now`: "authorized" under an unexpired
// grant, else "pending" while a request waits, else "ordinary".
std::string agentControlState(const TabRecord& tab, double now);

// {state, controlId}: the grant's id when authorized, else the pending id (empty when none).
Json agentStatusOf(const TabRecord& tab, double now);

// The main frame's URL when the browser exists, else the tab's currentUrl.
std::string tabCurrentUrl(const TabRecord& tab);

// A grant epoch as the page sends it: a finite number, read as a signed 64-bit integer.
// Absent for anything else (NaN, infinities, magnitudes beyond 2^63).
std::optional<std::int64_t> agentEpochOf(std::optional<double> number);

}  // namespace pellora
