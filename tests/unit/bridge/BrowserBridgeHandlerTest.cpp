/*
 * Tests how the browser bridge handler admits page messages, binds itself to one page document and
 * routes commands to the browser controller. Each test plays the page through the fixture: it
 * posts script messages to the fake web view's handler, answers the handler's documentId
 * evaluation with prove(), and reads back the resolve and dispatchEvent calls the handler makes
 * into the page. A message is checked for sender, shape, size and depth before any evaluation
 * starts. It is answered only after a proof whose documentId matches its own. Surface leases,
 * resets, origin changes and invalidation are then checked through the controller's fake state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/bridge/BrowserBridgeFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// Adds nothing to BrowserBridgeTest; it only gives these tests their own suite name.
class BrowserBridgeHandlerTest : public BrowserBridgeTest {};

// Each case starts from a well-formed listTabs request and applies its body and sender edits. The
// only check is whether the handler began a document proof. Even accepted messages make no call
// into the page, because no proof is ever answered here.
TEST_F(BrowserBridgeHandlerTest, MessageChecks) {
    struct Case {
        const char* name;
        std::function<void(Json&)> body;             // changes to the request
        std::function<void(ScriptMessage&)> sender;  // changes to who sent it
        // True means exactly one pending evaluation afterwards; false means none.
        bool accepted;
    };
    // The cases sit on both sides of each limit: a 200-character request id passes and 201 fails;
    // "browser." plus 73 characters makes an 81-character command. kEngine names no port, and both
    // pageMessage's port 0 and an explicit 443 match it. A host in capitals matches too.
    const std::vector<Case> cases = {
        {"well formed", {}, {}, true},
        {"other window", [](Json& b) { b["windowId"] = "linux_2222"; }, {}, false},
        {"protocol 2", [](Json& b) { b["protocolVersion"] = 2; }, {}, false},
        {"protocol as text", [](Json& b) { b["protocolVersion"] = "1"; }, {}, false},
        {"201-character request id", [](Json& b) { b["requestId"] = std::string(201, 'a'); }, {}, false},
        {"200-character request id", [](Json& b) { b["requestId"] = std::string(200, 'a'); }, {}, true},
        {"request id with a slash", [](Json& b) { b["requestId"] = "a/b"; }, {}, false},
        {"empty request id", [](Json& b) { b["requestId"] = ""; }, {}, false},
        {"command outside browser.", [](Json& b) { b["command"] = "shell.listTabs"; }, {}, false},
        {"81-character command", [](Json& b) { b["command"] = "browser." + std::string(73, 'x'); }, {}, false},
        {"short document id", [](Json& b) { b["documentId"] = "abc"; }, {}, false},
        {"document id with a dot", [](Json& b) { b["documentId"] = "0123456789abcdef."; }, {}, false},
        {"body not an object", [](Json& b) { b = Json::array({1}); }, {}, false},
        {"other handler name", {}, [](ScriptMessage& m) { m.name = "pelloraShell"; }, false},
        {"iframe", {}, [](ScriptMessage& m) { m.isMainFrame = false; }, false},
        {"another port", {}, [](ScriptMessage& m) { m.securityOrigin.port = 8443; }, false},
        {"plain http", {}, [](ScriptMessage& m) { m.securityOrigin.protocol = "http"; }, false},
        {"other host", {}, [](ScriptMessage& m) { m.securityOrigin.host = "evil.test"; }, false},
        {"host in capitals", {}, [](ScriptMessage& m) { m.securityOrigin.host = "ENGINE.Test"; }, true},
        {"explicit 443", {}, [](ScriptMessage& m) { m.securityOrigin.port = 443; }, true},
        {"not JSON", {}, [](ScriptMessage& m) { m.bodyJSON.pop_back(); }, false},
    };
    // Each case gets a fresh web view and handler, so a pending evaluation from one case cannot
    // count in the next. webView is reassigned first because makeHandler installs onto whatever
    // webView holds.
    for (const auto& c : cases) {
        auto view = std::make_shared<FakeWebView>(WebViewConfiguration{});
        webView = view;
        handler = makeHandler();
        Json body = requestBody("browser.listTabs");
        if (c.body) c.body(body);
        ScriptMessage message = pageMessage(body);
        if (c.sender) c.sender(message);
        post(message);
        EXPECT_EQ(view->pendingEvaluations.size(), c.accepted ? 1u : 0u) << c.name;
        EXPECT_TRUE(view->calls.empty()) << c.name;
    }
}

// A body is read only up to the size of the largest request a page sends, and only as
// deep as a request nests: larger or deeper ones are dropped before they are parsed.
TEST_F(BrowserBridgeHandlerTest, BodiesBeyondTheLimitsAreDropped) {
    // Builds a listTabs request whose serialized size is exactly `size` bytes. It measures the
    // body with an empty args.value, then fills value with size - bare 'v' characters, each adding
    // one byte because 'v' needs no escaping. size must be at least bare, or the subtraction
    // wraps.
    const auto paddedTo = [](std::size_t size) {
        Json body = requestBody("browser.listTabs");
        body["args"] = Json{{"value", ""}};
        const std::size_t bare = body.dump().size();
        body["args"]["value"] = std::string(size - bare, 'v');
        return body;
    };
    const Json atTheCap = paddedTo(BrowserBridgeMessage::kMaxBodyBytes);
    // Confirms the padding arithmetic before the limit checks rely on it.
    ASSERT_EQ(atTheCap.dump().size(), BrowserBridgeMessage::kMaxBodyBytes);
    post(atTheCap);
    EXPECT_EQ(webView->pendingEvaluations.size(), 1u) << "a body of exactly the cap is read";
    // The count stays at 1, which is the still-unanswered proof started for the body at the cap.
    post(paddedTo(BrowserBridgeMessage::kMaxBodyBytes + 1));
    EXPECT_EQ(webView->pendingEvaluations.size(), 1u) << "one byte more is not";

    // Nested far deeper than any request: dropped, and nothing recurses through it.
    const std::size_t depth = 100000;
    // Drops the request's closing brace and appends an args member holding 100000 nested empty
    // arrays, so the text stays valid JSON and only its depth is extreme.
    ScriptMessage deep = pageMessage(requestBody("browser.listTabs"));
    deep.bodyJSON.pop_back();
    deep.bodyJSON += ",\"args\":{\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    post(deep);
    EXPECT_EQ(webView->pendingEvaluations.size(), 1u);
    // Brackets inside strings are text, not nesting.
    Json bracketed = requestBody("browser.listTabs", "r2");
    bracketed["args"] = Json{{"text", std::string(1000, '[')}};
    post(bracketed);
    EXPECT_EQ(webView->pendingEvaluations.size(), 2u);
}

// Objects with many keys cost a logarithm per key: 40,000 of them once took seconds of
// the main thread to parse into an order-keeping object.
TEST_F(BrowserBridgeHandlerTest, ARequestWithManyKeysIsAnswered) {
    // Pins the parsed body type at compile time, so the test stops building if
    // BrowserBridgeMessage::body is any type other than FastJson.
    static_assert(std::is_same_v<decltype(BrowserBridgeMessage::body), FastJson>);
    Json body = requestBody("browser.listTabs");
    // The 40000 keys are serialized with FastJson and spliced into the message text in place of
    // the empty args object. The Json request body stays small, and only the handler's own parse
    // of bodyJSON meets the large object.
    FastJson args = FastJson::object();
    for (int i = 0; i < 40000; ++i) args["key" + std::to_string(i)] = i;
    body["args"] = Json::object();
    ScriptMessage message = pageMessage(body);
    const std::string empty = "\"args\":{}";
    message.bodyJSON.replace(message.bodyJSON.find(empty), empty.size(), "\"args\":" + args.dump());
    post(message);
    prove();
    ASSERT_EQ(answers().size(), 1u);
    // ok: true shows the large args object neither blocked nor broke the listTabs dispatch.
    EXPECT_EQ(answers()[0]["response"]["ok"], true);
}

TEST_F(BrowserBridgeHandlerTest, IPv6EngineMatchesWithoutBrackets) {
    // The engine origin is given in URL form with the IPv6 host in brackets, while the message's
    // security origin carries the host bare; the handler must treat them as one origin.
    handler = makeHandler(std::nullopt, "http://[::1]:9700");
    ScriptMessage message = pageMessage(requestBody("browser.listTabs"));
    message.securityOrigin = SecurityOrigin{"http", "::1", 9700};
    post(message);
    EXPECT_EQ(webView->pendingEvaluations.size(), 1u);
}

// The first post only starts the documentId evaluation. The answer appears once prove() returns
// the matching id.
TEST_F(BrowserBridgeHandlerTest, AnswersOnlyAfterThePageProvesItsDocumentId) {
    post(requestBody("browser.listTabs"));
    EXPECT_TRUE(answers().empty());
    prove();
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0], (Json{{"requestId", "r1"}, {"response", {{"ok", true}, {"data", {{"tabs", Json::array()}}}}}}));
    // The resolve call into the page is made without a content world.
    EXPECT_EQ(webView->calls[0].world, std::nullopt);

    // Bound: the next request is dispatched without asking the page again.
    post(requestBody("browser.listTabs", "r2"));
    // After binding, no new evaluation is started, and the answer count rises directly to 2.
    EXPECT_TRUE(webView->pendingEvaluations.empty());
    EXPECT_EQ(answers().size(), 2u);
}

// A proof fails in three ways: a different documentId, a null result, and an evaluation error.
// None of them binds the handler or yields an answer.
TEST_F(BrowserBridgeHandlerTest, AForgedDocumentIdIsNeverBoundOrAnswered) {
    post(requestBody("browser.listTabs"));
    prove(kOtherDocument);  // the page's real id differs from the message's
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(handler->documentState.documentID, std::nullopt);

    post(requestBody("browser.listTabs", "r2"));
    webView->answerEvaluation(ScriptResult{Json(nullptr), std::nullopt});  // no bridge in the page
    post(requestBody("browser.listTabs", "r3"));
    webView->answerEvaluation(ScriptResult{std::nullopt, WebError{"WebKitJavascriptError", 699, "boom"}});
    EXPECT_TRUE(answers().empty());
}

// Once bound to kDocument, a message claiming kOtherDocument is dropped without even an
// evaluation. resetDocumentState clears the binding, after which the other document can bind, and
// kDocument's messages are the ones dropped.
TEST_F(BrowserBridgeHandlerTest, ASecondPageInstanceIsIgnoredUntilAReset) {
    bindWith(requestBody("browser.listTabs"));
    Json other = requestBody("browser.listTabs", "r2");
    other["documentId"] = kOtherDocument;
    post(other);
    EXPECT_TRUE(webView->pendingEvaluations.empty());
    EXPECT_EQ(answers().size(), 1u);

    handler->resetDocumentState();
    post(other);
    prove(kOtherDocument);
    ASSERT_EQ(answers().size(), 2u);
    EXPECT_EQ(answers()[1]["requestId"], "r2");
    // The first instance is the stranger now.
    post(requestBody("browser.listTabs", "r3"));
    EXPECT_EQ(answers().size(), 2u);
}

// The reset lands between the post and its proof, so the proof belongs to the state before the
// reset and is discarded. The empty tab list shows createTab was never dispatched.
TEST_F(BrowserBridgeHandlerTest, AProofArrivingAfterTheNavigationIsNotAnswered) {
    post(requestBody("browser.createTab"));
    handler->resetDocumentState();  // the page navigated while the proof was under way
    prove();
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(handler->documentState.documentID, std::nullopt);
    EXPECT_TRUE(handler->controller->impl()->tabs.empty());  // never reached the controller
}

// A mount by surface_a binds the handler and gives surface_a the lease on the tab. The recorded
// frame is the baseline that the refused commands below must leave unchanged.
TEST_F(BrowserBridgeHandlerTest, SurfaceLeases) {
    const std::string tab = createTab(*handler->controller);
    bindWith(mountBody(tab, "surface_a", "m1"));
    ASSERT_EQ(answers().back()["response"]["ok"], true);
    auto* record = handler->controller->impl()->tab(tab);
    ASSERT_TRUE(record && record->container);
    const Rect mounted = record->frame;

    // Another surface may neither move, hide nor unmount the tab; the controller never hears it.
    for (const char* command : {"browser.updateBounds", "browser.setVisible", "browser.activateTab", "browser.unmount"}) {
        Json body = requestBody(command, "x1");
        body["tabId"] = tab;
        body["surfaceId"] = "surface_b";
        body["args"] = Json{{"bounds", Json{{"x", 10}, {"y", 10}, {"width", 50}, {"height", 50}}}, {"visible", false}};
        post(body);
        EXPECT_EQ(answers().back()["response"], (Json{{"ok", false}, {"error", "stale_surface"}})) << command;
    }
    EXPECT_EQ(record->frame.width, mounted.width);
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->surfaceId, "surface_a");

    // A surface id without a tab id is no lease either.
    Json orphan = requestBody("browser.updateBounds", "x2");
    orphan["surfaceId"] = "surface_a";
    post(orphan);
    EXPECT_EQ(answers().back()["response"]["error"], "stale_surface");

    // A mount by another surface takes the lease over.
    post(mountBody(tab, "surface_b", "m2"));
    Json bounds = requestBody("browser.updateBounds", "u1");
    bounds["tabId"] = tab;
    bounds["surfaceId"] = "surface_b";
    bounds["args"] = Json{{"bounds", Json{{"x", 0}, {"y", 0}, {"width", 120}, {"height", 80}}}};
    post(bounds);
    EXPECT_EQ(answers().back()["response"], (Json{{"ok", true}}));
    EXPECT_EQ(record->frame.width, 120);

    // Closing the tab drops its lease.
    Json close = requestBody("browser.closeTab", "c1");
    close["tabId"] = tab;
    post(close);
    EXPECT_TRUE(handler->surfaceLeases.leasesByTab.empty());
}

// The controller refuses a mount the lease rule lets pass (a surface id it does not take):
// no lease may come of it, or the page's reset would later have a tab to put back.
TEST_F(BrowserBridgeHandlerTest, ARefusedMountLeavesNoLease) {
    // "s 2" contains a space, and the controller refuses it with invalid_surface_id. The request
    // is still answered, so bindWith binds the handler.
    const std::string tab = createTab(*handler->controller);
    bindWith(mountBody(tab, "s 2", "m1"));
    EXPECT_EQ(answers().back()["response"], (Json{{"ok", false}, {"error", "invalid_surface_id"}}));
    EXPECT_TRUE(handler->surfaceLeases.leasesByTab.empty());

    // Nor does it take over a lease a good mount holds.
    post(mountBody(tab, "surface_a", "m2"));
    ASSERT_EQ(answers().back()["response"]["ok"], true);
    // A refused mount while surface_a holds the lease leaves the map unchanged, and surface_a can
    // still move the tab.
    post(mountBody(tab, "s 2", "m3"));
    EXPECT_EQ(handler->surfaceLeases.leasesByTab, (std::map<std::string, std::string>{{tab, "surface_a"}}));
    Json bounds = requestBody("browser.updateBounds", "u1");
    bounds["tabId"] = tab;
    bounds["surfaceId"] = "surface_a";
    bounds["args"] = Json{{"bounds", Json{{"x", 0}, {"y", 0}, {"width", 120}, {"height", 80}}}};
    post(bounds);
    EXPECT_EQ(answers().back()["response"], (Json{{"ok", true}}));
}

// One reset hides all surfaces, clears the tab's surfaceId and visibility, empties the lease map
// and moves the generation from 0 to 1.
TEST_F(BrowserBridgeHandlerTest, AResetHidesAndUnmountsEveryLeasedSurface) {
    const std::string tab = createTab(*handler->controller);
    bindWith(mountBody(tab, "surface_a", "m1"));
    auto* record = handler->controller->impl()->tab(tab);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->surfaceId, "surface_a");

    handler->resetDocumentState();
    EXPECT_FALSE(handler->controller->impl()->surfacesVisible);
    EXPECT_EQ(record->surfaceId, "");
    EXPECT_FALSE(record->visible);
    EXPECT_TRUE(handler->surfaceLeases.leasesByTab.empty());
    EXPECT_EQ(handler->documentState.generation, 1u);
    // The tab itself survives for the next page to mount.
    EXPECT_NE(handler->controller->impl()->tab(tab), nullptr);
}

TEST_F(BrowserBridgeHandlerTest, RemoteConnectionsGetTheirOwnProfileScopes) {
    // The connection id is given in lower case. The scope becomes "remote:", the id in upper case,
    // then the requested scope, which is "anonymous" when the request names none.
    handler = makeHandler(std::string("0f8fad5b-d9cb-469f-a165-70867728950e"));
    bindWith(requestBody("browser.createTab"));
    EXPECT_EQ(answers().back()["response"]["ok"], true);
    EXPECT_EQ(handler->controller->impl()->activeProfileScope, "remote:0F8FAD5B-D9CB-469F-A165-70867728950E:anonymous");

    Json named = requestBody("browser.createTab", "r2");
    named["args"] = Json{{"profileScope", "work"}};
    post(named);
    EXPECT_EQ(handler->controller->impl()->activeProfileScope, "remote:0F8FAD5B-D9CB-469F-A165-70867728950E:work");
}

TEST_F(BrowserBridgeHandlerTest, LocalEngineScopesPassUnchanged) {
    // Args that are not an object count as naming no profileScope. Without a connection id, the
    // plain "anonymous" scope is used with no remote prefix.
    Json body = requestBody("browser.createTab");
    body["args"] = "not an object";
    bindWith(body);
    EXPECT_EQ(handler->controller->impl()->activeProfileScope, "anonymous");
}

TEST_F(BrowserBridgeHandlerTest, CapabilitiesSayWhetherAgentSearchCanRun) {
    // The handler was made without an install directory, so agent search reports itself
    // unavailable.
    bindWith(requestBody("browser.getCapabilities"));
    Json capabilities = answers().back()["response"];
    EXPECT_EQ(capabilities["ok"], true);
    EXPECT_EQ(capabilities["data"]["agentSearchAvailable"], false) << "no local Engine installation";
    EXPECT_EQ(capabilities["data"]["platform"], "linux");
}

// The URL contains a quote and script text. It must arrive unchanged in the event data, and no
// call body may contain any of it.
TEST_F(BrowserBridgeHandlerTest, EventsReachThePageAsArguments) {
    const std::string tab = createTab(*handler->controller);
    bindWith(mountBody(tab, "surface_a", "m1"));
    Json navigate = requestBody("browser.navigate", "n1");
    navigate["tabId"] = tab;
    navigate["args"] = Json{{"url", "https://site.test/?q=');alert(1);//"}};
    post(navigate);
    auto events = deliveredEvents();
    ASSERT_FALSE(events.empty());
    const Json& last = events.back();
    EXPECT_EQ(last["eventName"], "pellora:browser-event");
    EXPECT_EQ(last["event"]["type"], "browser.navigationChanged");
    EXPECT_EQ(last["event"]["windowId"], kWindow);
    EXPECT_EQ(last["event"]["data"]["url"], "https://site.test/?q=');alert(1);//");
    // The page's text travels as data; the function body is always the same fixed source.
    for (const auto& call : webView->calls) EXPECT_EQ(call.body.find("alert"), std::string::npos);
}

// invalidate drops the controller's implementation. A later post starts no evaluation and makes no
// call into the page.
TEST_F(BrowserBridgeHandlerTest, AnInvalidatedBridgeIsSilent) {
    const std::string tab = createTab(*handler->controller);
    bindWith(mountBody(tab, "surface_a", "m1"));
    const auto callsBefore = webView->calls.size();
    handler->invalidate();
    EXPECT_EQ(handler->controller->impl(), nullptr);
    post(requestBody("browser.listTabs", "r9"));
    EXPECT_EQ(webView->calls.size(), callsBefore);
    EXPECT_TRUE(webView->pendingEvaluations.empty());
}

TEST_F(BrowserBridgeHandlerTest, AnOriginChangeResetsAgentsAndMovesTheAcceptedOrigin) {
    // An agent of the Engine shown so far is waiting for control of a tab.
    const std::string tab = createTab(*handler->controller, "https://example.com/");
    Json pending;
    handler->controller->handleRequest(
        Json{{"command", "browser.agentPending"},
             {"tabId", tab},
             {"args", {{"controlId", "control_1"}, {"origin", "https://example.com"}}}},
        [&](const Json& answer) { pending = answer; });
    ASSERT_EQ(pending, (Json{{"ok", true}}));
    ASSERT_EQ(handler->controller->impl()->tab(tab)->pendingControlId, "control_1");

    // Moving the allowed origin clears every pending control on the tab and tells the page with an
    // agentControlChanged event.
    handler->setAllowedOrigin("https://other.test:8443");
    EXPECT_EQ(handler->controller->impl()->tab(tab)->pendingControlId, "");
    ASSERT_FALSE(deliveredEvents().empty());
    EXPECT_EQ(deliveredEvents().back()["event"]["type"], "browser.agentControlChanged");

    // Messages from kEngine are now refused, while ones from the new host and port 8443 start a
    // proof.
    post(requestBody("browser.listTabs"));
    EXPECT_TRUE(webView->pendingEvaluations.empty());
    ScriptMessage moved = pageMessage(requestBody("browser.listTabs"));
    moved.securityOrigin = SecurityOrigin{"https", "other.test", 8443};
    post(moved);
    EXPECT_EQ(webView->pendingEvaluations.size(), 1u);
}

// Of 1000 unbound requests, only kMaxBindingsInFlight start an evaluation, and the rest are
// dropped. Proving each one answers exactly that many.
TEST_F(BrowserBridgeHandlerTest, AFloodBeforeBindingIsCapped) {
    for (int i = 0; i < 1000; ++i) post(requestBody("browser.listTabs", "f" + std::to_string(i)));
    EXPECT_EQ(webView->pendingEvaluations.size(), static_cast<std::size_t>(BrowserBridgeHandler::kMaxBindingsInFlight));
    while (!webView->pendingEvaluations.empty()) prove();
    EXPECT_EQ(answers().size(), static_cast<std::size_t>(BrowserBridgeHandler::kMaxBindingsInFlight));
    // Bound now, so the page is served again.
    post(requestBody("browser.listTabs", "late"));
    EXPECT_EQ(answers().back()["requestId"], "late");
}

// Resetting the fixture's pointer expires the view, so the handler holds no owning reference to
// it. A reset with no view left still advances the generation to 1.
TEST_F(BrowserBridgeHandlerTest, AGoneWebViewGetsNothing) {
    bindWith(requestBody("browser.listTabs"));
    std::weak_ptr<FakeWebView> gone = webView;
    webView.reset();
    EXPECT_TRUE(gone.expired());
    handler->resetDocumentState();  // nothing to deliver to, nothing crashes
    EXPECT_EQ(handler->documentState.generation, 1u);
}

}  // namespace
