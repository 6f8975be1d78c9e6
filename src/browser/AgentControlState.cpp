/*
 * Derives a tab's agent control state and status, its current URL, and a bounded grant epoch from
 * a page's number.
 */
#include "browser/AgentControlState.h"

#include <cmath>

namespace pellora {

namespace {

constexpr double kEpochLimit = 9223372036854775808.0;  // 2^63

}  // namespace

std::string agentControlState(const TabRecord& tab, double now) {
    // An expired grant falls through, so it reads as pending while a request waits and otherwise
    // as ordinary.
    if (!tab.controlId.empty() && tab.grantExpiresAt > now) return "authorized";
    if (!tab.pendingControlId.empty()) return "pending";
    return "ordinary";
}

Json agentStatusOf(const TabRecord& tab, double now) {
    const std::string state = agentControlState(tab, now);
    return Json{{"state", state}, {"controlId", state == "authorized" ? tab.controlId : tab.pendingControlId}};
}

std::string tabCurrentUrl(const TabRecord& tab) { return tab.browser ? tab.browser->mainFrameUrl() : tab.currentUrl; }

std::optional<std::int64_t> agentEpochOf(std::optional<double> number) {
    // Magnitudes from 2^63 up are refused so the cast stays in range; the cast truncates toward
    // zero, so 3.7 reads as 3.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= kEpochLimit) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

}  // namespace pellora
