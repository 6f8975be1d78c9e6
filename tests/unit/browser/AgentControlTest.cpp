/*
 * Tests the agent-control state that the browser controller keeps for each tab. A tab moves from
 * ordinary to pending through browser.agentPending, to authorized through browser.agentGrant, and
 * back to ordinary on expiry, revocation, reset or leaving the granted origin. The fixture opens
 * one tab and keeps its browser handlers, so tests can simulate address changes and popups, and
 * moves a fake wall clock through loop so expiry needs no waiting. Helpers send bridge commands
 * and also read or set the tab's TabRecord directly, to check results or reach states the commands
 * alone cannot produce. Later tests cover popups from an agent click, adopting them under the
 * parent's grant, and a tab id reused before its browser existed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// The canonical form: lower case and no trailing slash. The grant test refuses other spellings.
constexpr const char* kOrigin = "https://example.com";

class AgentControlTest : public BrowserTest {
protected:
    // The tab's browser is the first one the fake engine created, and its handlers are kept to
    // fire browser callbacks. Events from opening the tab are cleared so each test sees only its
    // own.
    void SetUp() override {
        tabId = openPage("https://example.com/start");
        handlers = engine.creations[0]->handlers;
        events.clear();
    }

    // A tab whose browser shows `url`.
    std::string openPage(const std::string& url) {
        // The fake browser's URL is set as well, because grants are checked against the URL the
        // browser shows.
        const std::string id = openTab(url);
        browserOf(id).url = url;
        return id;
    }

    // The main frame commits `url`.
    void navigate(const std::string& url) {
        // The browser reports the new URL before the handler runs, as it would after a committed
        // main-frame navigation.
        browserOf(tabId).url = url;
        handlers->onAddressChange(url);
    }

    // The loop's clock counts seconds, while the bridge arguments use milliseconds.
    double nowMs() const { return loop.wallClock() * 1000; }

    // An empty `tab` means the fixture's tab; the other helpers follow the same rule.
    Json pending(const std::string& controlId, const std::string& origin = kOrigin, const std::string& tab = "") {
        return send("browser.agentPending", tab.empty() ? tabId : tab, Json{{"controlId", controlId}, {"origin", origin}});
    }
    // With no expiry given, the grant runs 600,000 ms (ten minutes). That is why tests advance 601
    // seconds to let a grant lapse.
    Json grant(const std::string& controlId, Json epoch = 1, std::optional<double> expiresAtMs = std::nullopt,
               const std::string& origin = kOrigin, const std::string& tab = "") {
        return send("browser.agentGrant", tab.empty() ? tabId : tab,
                    Json{{"controlId", controlId},
                         {"origin", origin},
                         {"grantEpoch", std::move(epoch)},
                         {"expiresAtMs", expiresAtMs.value_or(nowMs() + 600'000)}});
    }
    // The two ASSERTs stop only this helper. The calling test goes on after a failure.
    void authorize(const std::string& controlId, int epoch = 1, const std::string& tab = "") {
        ASSERT_EQ(errorOf(pending(controlId, kOrigin, tab)), "ok");
        ASSERT_EQ(errorOf(grant(controlId, epoch, std::nullopt, kOrigin, tab)), "ok");
    }
    Json status(const std::string& tab = "") { return send("browser.agentStatus", tab.empty() ? tabId : tab)["data"]; }
    // A live reference into the controller's tab table, used to inspect fields or to plant states
    // directly.
    TabRecord& record(const std::string& tab = "") { return *controller->impl()->tab(tab.empty() ? tabId : tab); }

    // The agent-control events recorded since the last clear, as their data.
    std::vector<Json> controlChanges() const {
        std::vector<Json> changes;
        for (const Json& event : eventsOfType("browser.agentControlChanged")) changes.push_back(event["data"]);
        return changes;
    }

    // An agent click of the tab's grant that has not answered yet.
    void startAgentClick(const std::string& actionId = "action_1") {
        TabRecord& tab = record();
        tab.actionId = actionId;
        tab.actionExpiresAt = loop.wallClock() + 15;
        tab.actionInFlight = true;
        tab.popupCount = 0;
    }

    // The proof that createTab's agentPopup and agentAdoptChild expect: parent tab, action,
    // control id and grant epoch.
    Json childProof(const std::string& actionId = "action_1", const std::string& controlId = "control_1",
                    Json epoch = 1) const {
        return Json{{"parentTabId", tabId}, {"actionId", actionId}, {"controlId", controlId}, {"grantEpoch", epoch}};
    }

    std::string tabId;
    std::shared_ptr<BrowserHandlers> handlers;
};

TEST_F(AgentControlTest, APendingRequestBecomesAGrantAndExpiresByTimeAlone) {
    EXPECT_EQ(status(), (Json{{"state", "ordinary"}, {"controlId", ""}}));
    ASSERT_EQ(errorOf(pending("control_1")), "ok");
    EXPECT_EQ(status(), (Json{{"state", "pending"}, {"controlId", "control_1"}}));
    // Epoch 7 with a 60-second expiry. The stored epoch is taken from the grant as given.
    ASSERT_EQ(errorOf(grant("control_1", 7, nowMs() + 60'000)), "ok");
    EXPECT_EQ(status(), (Json{{"state", "authorized"}, {"controlId", "control_1"}}));
    EXPECT_EQ(record().grantEpoch, 7u);
    EXPECT_EQ(record().pendingControlId, "");
    EXPECT_EQ(controlChanges(), (std::vector<Json>{{{"state", "pending"}, {"controlId", "control_1"}},
                                                   {{"state", "authorized"}, {"controlId", "control_1"}}}));

    // At 61 seconds the state reads ordinary with no further command, so expiry is judged against
    // the clock on each read.
    loop.advance(std::chrono::seconds(61));
    EXPECT_EQ(status(), (Json{{"state", "ordinary"}, {"controlId", ""}}));
    // Another agent may ask once the grant has run out; its request shows as pending.
    ASSERT_EQ(errorOf(pending("control_2")), "ok");
    EXPECT_EQ(status(), (Json{{"state", "pending"}, {"controlId", "control_2"}}));
}

TEST_F(AgentControlTest, APendingRequestNeedsAFreshIdTheTabsOriginAndNoGrant) {
    // Revoking before any request puts revoked_1 on this tab's list of ids that may not be used
    // again.
    ASSERT_EQ(errorOf(send("browser.agentRevoke", tabId, Json{{"controlId", "revoked_1"}})), "ok");
    struct Case {
        const char* name;
        Json args;
    } refused[] = {
        {"revoked on this tab", {{"controlId", "revoked_1"}, {"origin", kOrigin}}},
        {"another origin", {{"controlId", "control_1"}, {"origin", "https://other.example"}}},
        {"not the canonical origin", {{"controlId", "control_1"}, {"origin", "https://example.com/"}}},
        {"an id with a space", {{"controlId", "control 1"}, {"origin", kOrigin}}},
        {"an id of 201 characters", {{"controlId", std::string(201, 'a')}, {"origin", kOrigin}}},
        {"no origin", {{"controlId", "control_1"}}},
        {"an origin that is no string", {{"controlId", "control_1"}, {"origin", 1}}},
    };
    for (const auto& c : refused)
        EXPECT_EQ(errorOf(send("browser.agentPending", tabId, c.args)), "invalid_agent_pending") << c.name;

    // An id revoked on one tab is still fresh on another.
    const std::string other = openPage("https://example.com/other");
    // Revoked ids are kept per tab.
    EXPECT_EQ(errorOf(pending("revoked_1", kOrigin, other)), "ok");

    ASSERT_EQ(errorOf(pending("control_1")), "ok");
    // Repeating the pending id is accepted, a second id is refused while one is pending, and no
    // request is accepted once the tab is authorized.
    EXPECT_EQ(errorOf(pending("control_1")), "ok") << "the same request may be repeated";
    EXPECT_EQ(errorOf(pending("control_2")), "invalid_agent_pending") << "one request at a time";
    ASSERT_EQ(errorOf(grant("control_1")), "ok");
    EXPECT_EQ(errorOf(pending("control_1")), "invalid_agent_pending") << "the tab is authorized";
}

TEST_F(AgentControlTest, AGrantIsRefusedUnlessEveryConditionHolds) {
    // 86,400,000 ms is 24 hours. Exactly a day is accepted, one millisecond more is refused.
    const double inADay = nowMs() + 86'400'000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::string controlId;
        Json epoch;
        double expiresAtMs;
        std::string origin;
    } refused[] = {
        {"no pending request for the id", "control_2", 1, nowMs() + 1000, kOrigin},
        {"another origin than the request", "control_1", 1, nowMs() + 1000, "https://other.example"},
        {"epoch zero", "control_1", 0, nowMs() + 1000, kOrigin},
        {"negative epoch", "control_1", -3, nowMs() + 1000, kOrigin},
        {"epoch not a number", "control_1", "1", nowMs() + 1000, kOrigin},
        {"epoch NaN", "control_1", nan, nowMs() + 1000, kOrigin},
        {"expired already", "control_1", 1, nowMs() - 1, kOrigin},
        {"expiring now", "control_1", 1, nowMs(), kOrigin},
        {"longer than a day", "control_1", 1, inADay + 1, kOrigin},
        {"expiry NaN", "control_1", 1, nan, kOrigin},
    };
    // One pending request serves every case, and each refused grant must leave it pending.
    ASSERT_EQ(errorOf(pending("control_1")), "ok");
    for (const auto& c : refused) {
        EXPECT_EQ(errorOf(grant(c.controlId, c.epoch, c.expiresAtMs, c.origin)), "invalid_agent_grant") << c.name;
        EXPECT_EQ(status()["state"], "pending") << c.name;
    }
    // The grant() helper always fills in an expiry, so the case without one is sent directly.
    EXPECT_EQ(errorOf(send("browser.agentGrant", tabId, Json{{"controlId", "control_1"}, {"origin", kOrigin}, {"grantEpoch", 1}})),
              "invalid_agent_grant")
        << "no expiry";
    EXPECT_EQ(errorOf(grant("control_1", 1, inADay)), "ok") << "a full day is allowed";
}

TEST_F(AgentControlTest, AGrantNeedsACanonicalOriginTheTabStillShows) {
    // A page of another origin, reported by the browser but not yet as an address change.
    for (const char* origin : {"https://Example.com", "https://example.com/", "HTTPS://example.com", "ftp://example.com"}) {
        // The pending fields are set by hand because agentPending refuses these spellings. This
        // way the grant's own canonical-origin check is what refuses them.
        TabRecord& tab = record();
        tab.pendingControlId = "control_1";
        tab.pendingOrigin = origin;
        EXPECT_EQ(errorOf(grant("control_1", 1, std::nullopt, origin)), "invalid_agent_grant") << origin;
    }
    ASSERT_EQ(errorOf(pending("control_1")), "ok");
    // The URL changes without an address-change callback, so the grant compares against what the
    // browser shows at that moment.
    browserOf(tabId).url = "https://other.example/";
    EXPECT_EQ(errorOf(grant("control_1")), "invalid_agent_grant") << "the tab left the origin";
    browserOf(tabId).url = "about:blank";
    // about:blank shows no origin, and the grant still goes through.
    EXPECT_EQ(errorOf(grant("control_1")), "ok") << "a blank tab may be granted";
}

TEST_F(AgentControlTest, ARegrantNeedsAHigherEpochAndAnotherAgentWaitsForTheGrantToEnd) {
    authorize("control_1", 5);
    // The person renews the same grant: a new request, then a higher epoch.
    record().pendingControlId = "control_1";
    record().pendingOrigin = kOrigin;
    // A regrant must raise the epoch: 5 equals the current epoch and is refused, while 6 replaces
    // it.
    EXPECT_EQ(errorOf(grant("control_1", 5)), "invalid_agent_grant");
    EXPECT_EQ(errorOf(grant("control_1", 6)), "ok");
    EXPECT_EQ(record().grantEpoch, 6u);

    record().pendingControlId = "control_2";
    record().pendingOrigin = kOrigin;
    EXPECT_EQ(errorOf(grant("control_2", 9)), "invalid_agent_grant") << "authorized under another id";
    // 601 seconds passes the default ten-minute expiry of the grant set above.
    loop.advance(std::chrono::seconds(601));
    EXPECT_EQ(errorOf(grant("control_2", 9)), "ok") << "the other grant has expired";
}

TEST_F(AgentControlTest, ARevokedIdNeverComesBack) {
    // The bad id is refused with its own error code rather than being recorded.
    EXPECT_EQ(errorOf(send("browser.agentRevoke", tabId, Json{{"controlId", "bad id"}})), "invalid_control_id");
    EXPECT_EQ(errorOf(send("browser.agentRevoke", tabId, Json::object())), "invalid_control_id");

    authorize("control_1");
    // The nonce and screenshot reference are set so the test can check that revoking clears them.
    record().observeNonce = "NONCE";
    record().screenshotRef = "SHOT";
    startAgentClick();
    events.clear();
    ASSERT_EQ(errorOf(send("browser.agentRevoke", tabId, Json{{"controlId", "control_1"}})), "ok");
    EXPECT_EQ(controlChanges(), (std::vector<Json>{{{"state", "ordinary"}}}));
    const TabRecord& tab = record();
    // The sum is empty only if all five strings were cleared.
    EXPECT_EQ(tab.controlId + tab.grantOrigin + tab.observeNonce + tab.screenshotRef + tab.actionId, "");
    EXPECT_EQ(tab.grantEpoch, 0u);
    EXPECT_FALSE(tab.actionInFlight);
    EXPECT_EQ(errorOf(pending("control_1")), "invalid_agent_pending");

    // An unknown id is recorded too, without an event.
    events.clear();
    // An id never seen before is accepted and recorded, so it can never be requested later.
    ASSERT_EQ(errorOf(send("browser.agentRevoke", tabId, Json{{"controlId", "future_1"}})), "ok");
    EXPECT_TRUE(controlChanges().empty());
    EXPECT_EQ(errorOf(pending("future_1")), "invalid_agent_pending");
}

TEST_F(AgentControlTest, RevokingAPendingRequestLeavesAnExpiredGrantOrdinary) {
    authorize("control_1");
    // The grant for control_1 has lapsed but is still stored, which is why control_2 can be
    // requested.
    loop.advance(std::chrono::seconds(601));
    ASSERT_EQ(errorOf(pending("control_2")), "ok");
    events.clear();
    ASSERT_EQ(errorOf(send("browser.agentRevoke", tabId, Json{{"controlId", "control_2"}})), "ok");
    EXPECT_EQ(controlChanges(), (std::vector<Json>{{{"state", "ordinary"}}}));
    // Revoking control_2 clears only the pending request. The stored control_1 stays, and the tab
    // reads ordinary.
    EXPECT_EQ(record().controlId, "control_1") << "the expired grant is not revoked by another id";
}

TEST_F(AgentControlTest, AResetEndsEveryControlWithoutATab) {
    const std::string other = openPage("https://example.com/other");
    authorize("control_1");
    ASSERT_EQ(errorOf(pending("control_2", kOrigin, other)), "ok");
    const std::string quiet = openPage("https://example.com/quiet");
    events.clear();

    // Sent with no tab id, the reset reports every tab that was authorized or pending. The quiet
    // tab had neither, so it gets no event.
    EXPECT_EQ(send("browser.agentReset"), (Json{{"ok", true}}));
    std::set<std::string> reported;
    for (const Json& event : eventsOfType("browser.agentControlChanged")) {
        EXPECT_EQ(event["data"], (Json{{"state", "ordinary"}}));
        reported.insert(event["tabId"].get<std::string>());
    }
    EXPECT_EQ(reported, (std::set<std::string>{tabId, other}));
    EXPECT_EQ(status()["state"], "ordinary");
    // The reset also revokes the ids, so neither can be requested again. The quiet tab can still
    // ask for a new one.
    EXPECT_EQ(errorOf(pending("control_1")), "invalid_agent_pending");
    EXPECT_EQ(errorOf(pending("control_2", kOrigin, other)), "invalid_agent_pending");
    EXPECT_EQ(errorOf(pending("control_3", kOrigin, quiet)), "ok");
}

TEST_F(AgentControlTest, LeavingTheGrantedOriginRevokesItAndStayingKeepsIt) {
    authorize("control_1");
    events.clear();
    // Navigating within the granted origin keeps the grant and sends no event.
    navigate("https://example.com/next");
    EXPECT_EQ(status()["state"], "authorized");
    EXPECT_TRUE(controlChanges().empty());

    navigate("https://other.example/");
    EXPECT_EQ(status()["state"], "ordinary");
    EXPECT_EQ(controlChanges(), (std::vector<Json>{{{"state", "ordinary"}}}));
    // Revoking the id after the grant already ended is still accepted.
    EXPECT_EQ(errorOf(send("browser.agentRevoke", tabId, Json{{"controlId", "control_1"}})), "ok");

    // A pending request of the old origin ends the same way.
    ASSERT_EQ(errorOf(pending("control_2", "https://other.example")), "ok");
    events.clear();
    navigate("https://example.com/");
    EXPECT_EQ(controlChanges(), (std::vector<Json>{{{"state", "ordinary"}}}));
    EXPECT_EQ(errorOf(pending("control_2")), "invalid_agent_pending");
}

// From the cases: a popup is credited to the agent only if it keeps the grant's origin, opens
// within the click's 15-second window and the click is still in flight. A credited popup's event
// carries the action, control id and epoch, and it counts toward popupCount. Other popups are
// reported as plain gestures or dropped, and a javascript: URL is never reported.
TEST_F(AgentControlTest, APopupIsTheAgentsOnlyWithinItsClicksWindowAndOrigin) {
    authorize("control_1", 4);
    struct Case {
        const char* name;
        int secondsAfterClick;
        PopupRequest popup;
        bool inFlight;
        Json expected;  // the event's data, or null for none
    } cases[] = {
        {"same origin at 15 s", 14, {"https://example.com/child", false, true}, true,
         {{"url", "https://example.com/child"},
          {"userGesture", true},
          {"agentActionId", "action_1"},
          {"agentControlId", "control_1"},
          {"agentGrantEpoch", 4}}},
        {"same origin at 16 s, with the person's gesture", 16, {"https://example.com/child", true, false}, true,
         {{"url", "https://example.com/child"}, {"userGesture", true}}},
        {"same origin at 16 s, during an evaluation", 16, {"https://example.com/child", true, true}, true, nullptr},
        {"another origin during the click", 1, {"https://other.example/", false, false}, true,
         {{"url", "https://other.example/"}, {"userGesture", true}}},
        {"another origin during the click's evaluation", 1, {"https://other.example/", true, true}, true, nullptr},
        {"after the click answered, borrowing its gesture", 1, {"https://example.com/child", true, true}, false,
         nullptr},
        {"a scheme the browser never shows", 1, {"javascript:alert(1)", true, false}, true, nullptr},
        {"the person's click, no agent at work", 1, {"https://example.com/child", true, false}, false,
         {{"url", "https://example.com/child"}, {"userGesture", true}}},
        {"no gesture, no agent", 1, {"https://example.com/child", false, false}, false, nullptr},
    };
    for (const auto& c : cases) {
        startAgentClick();
        record().actionInFlight = c.inFlight;
        // startAgentClick has just opened a 15-second window, so 14 seconds is inside it and 16 is
        // outside.
        loop.advance(std::chrono::seconds(c.secondsAfterClick));
        events.clear();
        handlers->onBeforePopup(c.popup);
        const auto reported = eventsOfType("browser.popupRequested");
        if (c.expected.is_null()) {
            EXPECT_TRUE(reported.empty()) << c.name;
        } else {
            ASSERT_EQ(reported.size(), 1u) << c.name;
            EXPECT_EQ(reported[0]["data"], c.expected) << c.name;
        }
        // Only popups credited to the agent raise the count, so it is either 1 or 0.
        EXPECT_EQ(record().popupCount, c.expected.contains("agentActionId") ? 1 : 0) << c.name;
        record().grantExpiresAt = loop.wallClock() + 600;  // the grant outlives the cases
    }
}

TEST_F(AgentControlTest, AnAgentPopupIsListedAndAdoptedUnderTheParentsGrant) {
    authorize("control_1", 2);
    startAgentClick();
    // The proof is refused when its URL leaves the grant's origin or when it names another action.
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"url", "https://other.example/"}, {"agentPopup", childProof("action_1", "control_1", 2)}})),
              "agent_child_proof_invalid")
        << "another origin than the grant";
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"url", "https://example.com/c"}, {"agentPopup", childProof("action_9", "control_1", 2)}})),
              "agent_child_proof_invalid")
        << "another click";
    // An agentPopup that is not a dictionary is ignored, and an ordinary tab is created.
    EXPECT_EQ(errorOf(send("browser.createTab", "", Json{{"url", "https://example.com/c"}, {"agentPopup", "not a dictionary"}})),
              "ok")
        << "an ordinary tab";

    Json created = send("browser.createTab", "", Json{{"url", "https://example.com/child"}, {"agentPopup", childProof("action_1", "control_1", 2)}});
    ASSERT_EQ(errorOf(created), "ok");
    const std::string child = created["data"]["tabId"];

    // Listing needs the parent's control id, action and current epoch; epoch 3 is refused.
    Json listed = send("browser.agentChildren", tabId, Json{{"controlId", "control_1"}, {"actionId", "action_1"}, {"grantEpoch", 2}});
    EXPECT_EQ(listed["data"], (Json{{"tabs", Json::array({Json{{"tabId", child}, {"url", "https://example.com/child"}}})}}));
    EXPECT_EQ(errorOf(send("browser.agentChildren", tabId, Json{{"controlId", "control_1"}, {"actionId", "action_1"}, {"grantEpoch", 3}})),
              "agent_control_not_authorized");

    Json adopt = childProof("action_1", "control_1", 2);
    EXPECT_EQ(errorOf(send("browser.agentAdoptChild", child, Json{{"parentTabId", child}, {"controlId", "control_1"}, {"actionId", "action_1"}, {"grantEpoch", 2}})),
              "agent_control_not_authorized")
        << "the child is not its own parent";
    events.clear();
    // Adoption copies the parent's origin and expiry to the child and sends one event, for the
    // child only.
    ASSERT_EQ(errorOf(send("browser.agentAdoptChild", child, adopt)), "ok");
    EXPECT_EQ(status(child), (Json{{"state", "authorized"}, {"controlId", "control_1"}}));
    EXPECT_EQ(record(child).grantOrigin, kOrigin);
    EXPECT_EQ(record(child).grantExpiresAt, record().grantExpiresAt);
    ASSERT_EQ(eventsOfType("browser.agentControlChanged").size(), 1u);
    EXPECT_EQ(eventsOfType("browser.agentControlChanged")[0]["tabId"], child);
    // The proof is used up by the first adoption.
    EXPECT_EQ(errorOf(send("browser.agentAdoptChild", child, adopt)), "agent_child_proof_invalid") << "adopted once";
}

TEST_F(AgentControlTest, AnAgentPopupTabCanNoLongerBeListedOrAdoptedAfterFifteenSeconds) {
    authorize("control_1");
    for (int seconds : {15, 16}) {
        startAgentClick();
        Json created = send("browser.createTab", "", Json{{"url", "https://example.com/child"}, {"agentPopup", childProof()}});
        const std::string child = created["data"]["tabId"];
        // One millisecond short of 15 or 16 seconds: a child 14.999 seconds old can still be
        // listed and adopted, one 15.999 seconds old cannot.
        loop.advance(std::chrono::seconds(seconds) - std::chrono::milliseconds(1));
        // Refreshing the action's window leaves the child's own age as the only thing that differs
        // between the two rounds.
        record().actionExpiresAt = loop.wallClock() + 15;  // a fresh click window of the same action
        const bool open = seconds == 15;
        const Json listed = send("browser.agentChildren", tabId, Json{{"controlId", "control_1"}, {"actionId", "action_1"}, {"grantEpoch", 1}});
        EXPECT_EQ(listed["data"]["tabs"].size(), open ? 1u : 0u) << seconds;
        EXPECT_EQ(errorOf(send("browser.agentAdoptChild", child, childProof())), open ? "ok" : "agent_child_proof_invalid")
            << seconds;
        // Closing the child keeps it out of the next round's listing.
        send("browser.closeTab", child);
    }
}

TEST_F(AgentControlTest, ALateCreationOfAClosedTabNeverAttachesToTheTabThatReusedItsId) {
    Json bounds{{"profileScope", "anonymous"}, {"visible", true}, {"bounds", Json{{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}}}};
    // Mounting before any browser exists starts a creation in the fake engine that is still
    // unfinished.
    ASSERT_EQ(errorOf(send("browser.mount", "reused_tab", bounds, "surface_a")), "ok");
    ASSERT_EQ(errorOf(send("browser.closeTab", "reused_tab")), "ok");  // before its browser exists
    ASSERT_EQ(errorOf(send("browser.mount", "reused_tab", bounds, "surface_b")), "ok");
    // Each mount added one creation, so `first` indexes the closed tab's creation and `first + 1`
    // the new tab's.
    const std::size_t first = engine.creations.size() - 2;
    // Both creations finish only now. The late one for the closed tab must go to its own host,
    // which gets a single close request, and not to the tab that reused the id.
    engine.finishCreatingBrowsers();

    TabRecord* tab = controller->impl()->tab("reused_tab");
    ASSERT_TRUE(tab && tab->browser);
    EXPECT_EQ(tab->browser, engine.creations[first + 1]->host);
    EXPECT_EQ(engine.creations[first]->host->closeRequests, std::vector<bool>{true});

    // The old browser's close report leaves the new tab alone.
    engine.finishClosingBrowsers();
    tab = controller->impl()->tab("reused_tab");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->browser, engine.creations[first + 1]->host);
}

}  // namespace
