// Agent control of a controller's tabs: pending requests, grants, revocations and resets,
// the origin rule on navigation, and the popups an agent's click may adopt.
#include "base/EventLoop.h"
#include "browser/AgentControlState.h"
#include "browser/BrowserResponse.h"
#include "browser/BrowserRules.h"
#include "browser/ControllerImpl.h"

namespace pellora {

namespace {

// A grant may last at most a day from the moment it is given.
constexpr double kMaxGrantSeconds = 86400;
// An agent popup tab waits this long for its adoption.
constexpr double kPopupAdoptionSeconds = 15;

// Wall-clock seconds; every grant, click and popup expiry in this file is compared against it.
double now() { return EventLoop::main().wallClock(); }

std::optional<std::string> identifierOf(const BrowserRequest& request, const char* key) {
    auto value = request.stringArg(key);
    // A missing value and one breaking the identifier rule are treated alike, as absent.
    if (!value || !isBrowserIdentifier(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> epochOf(const BrowserRequest& request, const char* key) {
    return agentEpochOf(request.numberArg(key));
}

void revoke(TabRecord& tab, const std::string& controlId) {
    // An empty id is never recorded, so revoking an unset control adds nothing to the revoked set.
    if (!controlId.empty()) tab.revokedControlIds.insert(controlId);
}

// What the proofs of an agent click name: the control, the click and the grant's epoch.
struct ClickProof {
    std::string controlId;
    std::string actionId;
    std::int64_t grantEpoch;
};

// All three parts must be present and valid; one bad part fails the whole proof.
std::optional<ClickProof> clickProofOf(const BrowserRequest& args) {
    auto controlId = identifierOf(args, "controlId");
    auto actionId = identifierOf(args, "actionId");
    auto grantEpoch = epochOf(args, "grantEpoch");
    if (!controlId || !actionId || !grantEpoch) return std::nullopt;
    return ClickProof{*controlId, *actionId, *grantEpoch};
}

// The parent still holds the grant and the click the proof names, both unexpired.
bool parentHolds(const TabRecord& parent, const ClickProof& proof) {
    const double time = now();
    // The grant and the click must both still be current, compared strictly: a grant whose expiry
    // equals now no longer holds.
    return parent.controlId == proof.controlId && parent.grantEpoch == static_cast<std::uint64_t>(proof.grantEpoch) &&
           parent.actionId == proof.actionId && parent.grantExpiresAt > time && parent.actionExpiresAt > time;
}

bool carriesPopupProof(const TabRecord& child, const std::string& parentTabId, const ClickProof& proof) {
    // The child must name this parent and the same control, click and epoch, and its 15-second
    // adoption window must still be open.
    return child.popupParentTabId == parentTabId && child.popupControlId == proof.controlId &&
           child.popupActionId == proof.actionId &&
           child.popupGrantEpoch == static_cast<std::uint64_t>(proof.grantEpoch) && child.popupExpiresAt > now();
}

// The grant ends, and with it what it allowed: the observation, the screenshot, the click.
void endGrant(TabRecord& tab) {
    // Pending requests are left alone here; callers that end those as well clear them themselves.
    tab.controlId.clear();
    tab.grantOrigin.clear();
    tab.grantEpoch = 0;
    tab.grantExpiresAt = 0;
    tab.observeNonce.clear();
    tab.screenshotRef.clear();
    tab.actionInFlight = false;
    tab.actionId.clear();
    tab.popupCount = 0;
}

void clearControl(TabRecord& tab) {
    // Unlike endGrant this also drops a pending request, but it leaves the observation, screenshot
    // and click state as they are.
    tab.controlId.clear();
    tab.pendingControlId.clear();
    tab.pendingOrigin.clear();
    tab.grantOrigin.clear();
    tab.grantEpoch = 0;
    tab.grantExpiresAt = 0;
}

}  // namespace

void ControllerImpl::emitAgentControlChanged(const std::string& tabId, const TabRecord& tab) {
    Json status = agentStatusOf(tab, now());
    // An ordinary tab's event carries no controlId, while the agentStatus answer keeps whatever
    // agentStatusOf gives.
    if (status["state"] == "ordinary") status.erase("controlId");
    emit("browser.agentControlChanged", tabId, std::move(status));
}

Json ControllerImpl::agentStatus(const BrowserRequest&, TabRecord& tab, const std::string&) {
    return browserSuccess(agentStatusOf(tab, now()));
}

Json ControllerImpl::agentPending(const BrowserRequest& request, TabRecord& tab, const std::string& tabId) {
    const auto controlId = identifierOf(request, "controlId");
    const auto origin = request.stringArg("origin");
    // Refused for a revoked id, an origin other than the current page's, a tab already authorized,
    // or a different pending id; repeating the same pending id is accepted and rewrites its
    // origin.
    if (!controlId || !origin || tab.revokedControlIds.count(*controlId) ||
        *origin != browserOriginOf(tabCurrentUrl(tab)) || agentControlState(tab, now()) == "authorized" ||
        (!tab.pendingControlId.empty() && tab.pendingControlId != *controlId))
        return browserFailure("invalid_agent_pending");
    tab.pendingControlId = *controlId;
    tab.pendingOrigin = *origin;
    emitAgentControlChanged(tabId, tab);
    return browserSuccess();
}

Json ControllerImpl::agentGrant(const BrowserRequest& request, TabRecord& tab, const std::string& tabId) {
    const auto controlId = identifierOf(request, "controlId");
    const auto grantEpoch = epochOf(request, "grantEpoch");
    const auto expiresAtMs = request.numberArg("expiresAtMs");
    const auto origin = request.stringArg("origin");
    if (!controlId || !grantEpoch || *grantEpoch <= 0 || !expiresAtMs || !origin)
        return browserFailure("invalid_agent_grant");
    const bool canonical = (origin->rfind("https://", 0) == 0 || origin->rfind("http://", 0) == 0) &&
                           browserOriginOf(*origin) == *origin;
    const std::string currentUrl = tabCurrentUrl(tab);
    const double time = now();
    // Milliseconds to seconds: with now at 1000 s, expiresAtMs 1000500 gives 1000.5 and passes,
    // while anything past 87400 s breaks the one-day cap.
    const double expiresAt = *expiresAtMs / 1000;
    const bool authorizedByAnother = agentControlState(tab, time) == "authorized" && tab.controlId != *controlId;
    // A renewal by the same control needs a strictly larger epoch than the one it holds.
    const bool staleEpoch = tab.controlId == *controlId && static_cast<std::uint64_t>(*grantEpoch) <= tab.grantEpoch;
    // The grant must follow a matching pending request for the same origin, and the page must be
    // on that origin or still blank.
    if (tab.revokedControlIds.count(*controlId) || *controlId != tab.pendingControlId || *origin != tab.pendingOrigin ||
        !canonical || (currentUrl != "about:blank" && browserOriginOf(currentUrl) != *origin) || authorizedByAnother ||
        staleEpoch || !(expiresAt > time) || !(expiresAt <= time + kMaxGrantSeconds))
        return browserFailure("invalid_agent_grant");
    tab.controlId = *controlId;
    tab.pendingControlId.clear();
    tab.pendingOrigin.clear();
    tab.grantOrigin = *origin;
    tab.grantEpoch = static_cast<std::uint64_t>(*grantEpoch);
    tab.grantExpiresAt = expiresAt;
    tab.observeNonce.clear();
    tab.screenshotRef.clear();
    emitAgentControlChanged(tabId, tab);
    return browserSuccess();
}

Json ControllerImpl::agentRevoke(const BrowserRequest& request, TabRecord& tab, const std::string& tabId) {
    const auto controlId = identifierOf(request, "controlId");
    if (!controlId) return browserFailure("invalid_control_id");
    // Recorded even for an id this tab never saw, so a later pending request or grant with that id
    // fails.
    tab.revokedControlIds.insert(*controlId);
    // Nothing on the tab changed, so no event is sent.
    if (*controlId != tab.controlId && *controlId != tab.pendingControlId) return browserSuccess();
    if (*controlId == tab.controlId) endGrant(tab);
    if (*controlId == tab.pendingControlId) {
        tab.pendingControlId.clear();
        tab.pendingOrigin.clear();
    }
    emitAgentControlChanged(tabId, tab);
    return browserSuccess();
}

Json ControllerImpl::agentReset() {
    for (auto& [tabId, tab] : tabs) {
        if (tab->controlId.empty() && tab->pendingControlId.empty() && tab->popupControlId.empty()) continue;
        revoke(*tab, tab->controlId);
        revoke(*tab, tab->pendingControlId);
        // Both ids were revoked just above, because endGrant clears controlId.
        endGrant(*tab);
        tab->pendingControlId.clear();
        tab->pendingOrigin.clear();
        tab->popupParentTabId.clear();
        tab->popupActionId.clear();
        tab->popupControlId.clear();
        tab->popupExpiresAt = 0;
        emitAgentControlChanged(tabId, *tab);
    }
    return browserSuccess();
}

Json ControllerImpl::agentChildren(const BrowserRequest& request, TabRecord& parent, const std::string& parentTabId) {
    const auto proof = clickProofOf(request);
    // Only the parent's live grant and click can list children, and only children opened under
    // that same click are returned.
    if (!proof || !parentHolds(parent, *proof)) return browserFailure("agent_control_not_authorized");
    Json children = Json::array();
    for (const auto& [tabId, tab] : tabs)
        if (!tab->closing && carriesPopupProof(*tab, parentTabId, *proof))
            children.push_back(Json{{"tabId", tabId}, {"url", tab->currentUrl}});
    return browserSuccess(Json{{"tabs", std::move(children)}});
}

Json ControllerImpl::agentAdoptChild(const BrowserRequest& request, TabRecord& child, const std::string& tabId) {
    const auto parentTabId = identifierOf(request, "parentTabId");
    const auto proof = clickProofOf(request);
    TabRecord* parent = parentTabId ? tab(*parentTabId) : nullptr;
    if (!parent || !proof || !parentHolds(*parent, *proof)) return browserFailure("agent_control_not_authorized");
    // The child must carry the same click's proof, have no control of its own yet, and be on the
    // parent's granted origin.
    if (!carriesPopupProof(child, *parentTabId, *proof) || !child.controlId.empty() ||
        browserOriginOf(tabCurrentUrl(child)) != parent->grantOrigin)
        return browserFailure("agent_child_proof_invalid");
    // The child takes the parent's grant as it stands, expiry included, and loses its popup proof
    // so it cannot be adopted twice.
    child.controlId = proof->controlId;
    child.grantOrigin = parent->grantOrigin;
    child.grantEpoch = parent->grantEpoch;
    child.grantExpiresAt = parent->grantExpiresAt;
    child.popupParentTabId.clear();
    child.popupActionId.clear();
    child.popupControlId.clear();
    child.popupGrantEpoch = 0;
    child.popupExpiresAt = 0;
    emitAgentControlChanged(tabId, child);
    return browserSuccess();
}

std::optional<std::string> ControllerImpl::checkAgentPopupProof(const Json& agentPopup, const std::string& url,
                                                                TabRecord& proofHolder) {
    // A missing or non-object agentPopup means an ordinary tab, so no proof is required.
    if (!agentPopup.is_object()) return std::nullopt;
    BrowserRequest proofArgs;
    // Wrapping the object as request args lets the same readers and identifier rule apply as for a
    // direct command.
    proofArgs.args = agentPopup;
    const auto parentTabId = identifierOf(proofArgs, "parentTabId");
    const auto proof = clickProofOf(proofArgs);
    const TabRecord* parent = parentTabId ? tab(*parentTabId) : nullptr;
    if (!parent || !proof || !parentHolds(*parent, *proof) || browserOriginOf(url) != parent->grantOrigin)
        return "agent_child_proof_invalid";
    proofHolder.popupParentTabId = *parentTabId;
    proofHolder.popupActionId = proof->actionId;
    proofHolder.popupControlId = proof->controlId;
    proofHolder.popupGrantEpoch = static_cast<std::uint64_t>(proof->grantEpoch);
    // The new tab then has 15 seconds for agentAdoptChild.
    proofHolder.popupExpiresAt = now() + kPopupAdoptionSeconds;
    return std::nullopt;
}

void ControllerImpl::applyAgentOriginRule(const std::string& tabId, TabRecord& tab, const std::string& origin) {
    if ((tab.controlId.empty() || tab.grantOrigin == origin) &&
        (tab.pendingControlId.empty() || tab.pendingOrigin == origin))
        return;
    revoke(tab, tab.controlId);
    revoke(tab, tab.pendingControlId);
    clearControl(tab);
    emitAgentControlChanged(tabId, tab);
}

void ControllerImpl::reportPopup(const std::string& tabId, TabRecord& tab, const PopupRequest& popup) {
    // A target failing the URL rule is never reported.
    if (!passesBrowserUrlRule(popup.targetUrl)) return;
    const double time = now();
    // A click counts as in flight only while both the click and the grant are unexpired.
    const bool clickInFlight = tab.actionInFlight && !tab.actionId.empty() && tab.actionExpiresAt > time &&
                               !tab.controlId.empty() && tab.grantExpiresAt > time;
    Json data{{"url", popup.targetUrl}, {"userGesture", true}};
    // A same-origin popup during a live click goes to the page tagged with the click, control and
    // epoch, so it can later be adopted.
    if (clickInFlight && browserOriginOf(popup.targetUrl) == tab.grantOrigin) {
        ++tab.popupCount;
        data["agentActionId"] = tab.actionId;
        data["agentControlId"] = tab.controlId;
        data["agentGrantEpoch"] = tab.grantEpoch;
        emit("browser.popupRequested", tabId, std::move(data));
        return;
    }
    // Every agent evaluation runs with a user gesture the page's own handlers and timers can
    // borrow: a popup opened meanwhile is the agent's doing, never the person's.
    if (popup.duringAgentEvaluation) return;
    // Otherwise a live click to another origin, or the person's own gesture, reports the popup as
    // the person's, without agent tags.
    if (clickInFlight || popup.userGesture) emit("browser.popupRequested", tabId, std::move(data));
}

}  // namespace pellora
