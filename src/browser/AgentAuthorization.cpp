/*
 * Takes a snapshot of an agent's grant from a request once the tab confirms it, then re-checks
 * that snapshot against the tab as answers arrive. Each check adds conditions to the one before:
 * the grant, then the same browser and page load, then the granted origin.
 */
#include "browser/AgentAuthorization.h"

#include "browser/AgentControlState.h"
#include "browser/BrowserRules.h"

namespace pellora {

namespace {

bool onGrantedOrigin(const TabRecord& tab) { return browserOriginOf(tabCurrentUrl(tab)) == tab.grantOrigin; }

}  // namespace

std::optional<AgentAuthorization> AgentAuthorization::check(const BrowserRequest& request, const TabRecord& tab,
                                                            double now) {
    const auto controlId = request.stringArg("controlId");
    const auto grantEpoch = agentEpochOf(request.numberArg("grantEpoch"));
    // A negative epoch, a tab without a browser or a tab with no grant fails here, and the epoch
    // is cast to unsigned only after the sign check.
    if (!controlId || !grantEpoch || *grantEpoch < 0 || !tab.browser || tab.controlId.empty()) return std::nullopt;
    AgentAuthorization authorization{*controlId, static_cast<std::uint64_t>(*grantEpoch), tab.grantOrigin,
                                     tab.navigationGeneration, tab.browser};
    if (!authorization.grantHolds(tab, now) || !onGrantedOrigin(tab)) return std::nullopt;
    return authorization;
}

bool AgentAuthorization::grantHolds(const TabRecord& tab, double now) const {
    return !tab.controlId.empty() && tab.controlId == controlId && tab.grantEpoch == grantEpoch &&
           tab.grantExpiresAt > now;
}

bool AgentAuthorization::holdsOnSamePage(const TabRecord& tab, double now) const {
    // Comparing with the locked weak pointer catches a browser replaced in the tab; a browser that
    // is gone locks to null and cannot equal the tab's non-null one.
    return grantHolds(tab, now) && tab.browser && tab.browser == browser.lock() &&
           tab.navigationGeneration == navigationGeneration;
}

bool AgentAuthorization::holdsOnGrantedPage(const TabRecord& tab, double now) const {
    return holdsOnSamePage(tab, now) && tab.grantOrigin == grantOrigin && onGrantedOrigin(tab);
}

}  // namespace pellora
