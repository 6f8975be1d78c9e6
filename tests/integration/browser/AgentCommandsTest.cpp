// An agent driving real WebKitGTK pages through the controller while the person's keyboard
// focus stays in the Engine page's own web view: the page commands end to end, the agent
// world's isolation from the page's scripts, what keeps or ends a grant, and popups.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "NativeBrowserFixture.h"
#include "integration/platform/DecodedJpeg.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// 400 by 300: the screenshot fractions in the tests are computed against this size.
const Json kBounds{{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}};
// The same control id goes into the pending notice, the grant, every agent command and the
// expected status answers.
const std::string kControlId = "control_1";
// Echoed back in agent commands, popup events and adoption proofs, so tests can check that it
// travels through unchanged.
constexpr int kGrantEpoch = 3;

class AgentCommandsTest : public NativeBrowserFixture {
protected:
    // The Engine page is a web view of its own, and it holds the keyboard focus, as it does
    // while the person talks to the agent.
    void SetUp() override {
        NativeBrowserFixture::SetUp();
        // The base setup may have skipped the test or failed; nothing below may touch the window
        // then.
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
        engineView = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(enginePage), GTK_WIDGET(engineView));
        gtk_widget_show(GTK_WIDGET(engineView));
        webkit_web_view_load_html(engineView, "<p>Engine", "http://engine.invalid/");
        gtk_window_present(GTK_WINDOW(window));
        // Focus is taken before waiting for the load, and the assertion after it establishes that
        // the Engine view holds focus before any agent action, so later focus checks mean
        // something.
        gtk_widget_grab_focus(GTK_WIDGET(engineView));
        ASSERT_TRUE(iterateUntil([&] { return !webkit_web_view_is_loading(engineView); }));
        ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(engineView)));
    }

    // The loopback origin at the server's port, used as the granted origin.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // A tab on `path`, served `body`, under a grant of the loopback origin.
    std::string grantedTab(const std::string& path, const std::string& body) {
        return grantedDocument(path, page("Agent", body));
    }
    // The same with the whole document as it is served.
    std::string grantedDocument(const std::string& path, const std::string& html) {
        server.route(path, ScriptedHttpServer::answer(200, html, {{"Content-Type", "text/html"}}));
        const std::string tabId = openTab(server.url(path), {{"bounds", kBounds}});
        // The tab is first announced as pending and then granted, both for the same control id and
        // origin.
        EXPECT_EQ(send("browser.agentPending", tabId, {{"controlId", kControlId}, {"origin", origin()}})["ok"], true);
        // Wall-clock milliseconds since the epoch plus 600 000, i.e. ten minutes ahead, so the
        // grant cannot lapse during a test.
        const double expiresAtMs =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count() +
            600'000;
        EXPECT_EQ(send("browser.agentGrant", tabId,
                       {{"controlId", kControlId}, {"origin", origin()}, {"grantEpoch", kGrantEpoch},
                        {"expiresAtMs", expiresAtMs}})["ok"],
                  true);
        return tabId;
    }

    // The answer to an agent command under the grant, once it arrived.
    Json agent(const std::string& command, const std::string& tabId, Json args = Json::object()) {
        // Every agent command carries the grant's control id and epoch, overwriting any the caller
        // set.
        args["controlId"] = kControlId;
        args["grantEpoch"] = kGrantEpoch;
        Json request{{"command", command}, {"tabId", tabId}, {"surfaceId", "surface_1"}, {"args", std::move(args)}};
        // Shared so the callback writes into an object that outlives this call even if the answer
        // arrives after the wait gave up.
        auto answer = std::make_shared<Json>();
        controller->handleRequest(request, [answer](const Json& response) { *answer = response; });
        // A null Json means no answer yet, so a response that was itself null would be reported as
        // a timeout.
        EXPECT_TRUE(iterateUntil([&] { return !answer->is_null(); })) << command;
        return *answer;
    }

    // A fresh reference to the element with `id` (every action consumes the last observation).
    std::string refOf(const std::string& tabId, const std::string& id) {
        const Json observed = agent("browser.agentObserve", tabId);
        EXPECT_EQ(observed["ok"], true) << observed.dump();
        for (const auto& element : observed["data"].value("elements", Json::array()))
            if (element.value("id", "") == id) return element["ref"];
        ADD_FAILURE() << "no element #" << id << " in " << observed.dump();
        // An empty ref after a recorded failure, so the caller's command fails instead of
        // crashing.
        return "";
    }

    // `script` evaluated in the page's own world, as the page itself sees its state.
    Json pageValue(const std::string& tabId, const std::string& script) {
        // Reaches the tab's WebKit host through the controller; any other browser type yields a
        // null Json.
        auto* browser = dynamic_cast<WebKitBrowserHost*>(controller->impl()->tab(tabId)->browser.get());
        if (!browser) return Json();
        // done is separate from value because value stays null when the result is not a string or
        // does not parse.
        struct Answer {
            bool done = false;
            Json value;
        };
        auto answer = std::make_shared<Answer>();
        // Wrapped in JSON.stringify so the result comes back as a string; an undefined value such
        // as an unset window.boxClicks stringifies to undefined and leaves value null.
        webkit_web_view_evaluate_javascript(
            browser->webView(), ("JSON.stringify(" + script + ")").c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The heap-allocated shared pointer passed as user data is freed here, keeping
                // Answer alive until the callback runs.
                std::unique_ptr<std::shared_ptr<Answer>> holder(static_cast<std::shared_ptr<Answer>*>(data));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value && jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    (*holder)->value = Json::parse(text, nullptr, false);
                    g_free(text);
                }
                if (value) g_object_unref(value);
                (*holder)->done = true;
            },
            new std::shared_ptr<Answer>(answer));
        EXPECT_TRUE(iterateUntil([&] { return answer->done; })) << script;
        return answer->value;
    }

    // Empty when the answer has no error field.
    static std::string errorOf(const Json& answer) { return answer.value("error", ""); }

    WebKitWebView* engineView = nullptr;
};

// The scrolling element is described first, named (with nothing better) by its rendered text,
// which is read from the page's text once where the two must be the same.
TEST_F(AgentCommandsTest, TheScrollingElementIsNamedByTheTextItRenders) {
    // Each document exercises a different way the scrolling element and its rendered text can come
    // apart.
    const char* documents[] = {
        "<!doctype html><title>Agent</title><p>first words<p>second words",
        // Quirks mode: the body scrolls.
        "<title>Agent</title><p>quirky words",
        // Something of the root's own is rendered besides the body.
        ("<!doctype html><title>Agent</title><p>inside<script>const d = document.createElement('div');"
         "d.textContent = 'outside the body'; document.documentElement.appendChild(d)</script>"),
        "<!doctype html><style>head, title {display: block}</style><title>Agent</title><p>body words",
        // A body that renders no box of its own: its inner text is its text content, script
        // source included, while the root's is what the page shows.
        "<!doctype html><style>body {display: contents}</style><title>Agent</title><p>contents words<script>0</script>",
    };
    // Numbers the paths, /scrolling1 to /scrolling5, so each document gets a route of its own.
    int served = 0;
    for (const char* html : documents) {
        const std::string tabId = grantedDocument("/scrolling" + std::to_string(++served), html);
        const Json observed = agent("browser.agentObserve", tabId);
        ASSERT_EQ(observed["ok"], true) << observed.dump();
        const Json first = observed["data"]["elements"][0];
        // Compared with what the page itself reports, e.g. body in quirks mode and html otherwise.
        EXPECT_EQ(first["tag"], pageValue(tabId, "document.scrollingElement.tagName.toLowerCase()")) << html;
        // The page's own rendered text, trimmed and cut to 200 characters, is the name the agent
        // is expected to report.
        const Json expected = pageValue(tabId, "document.scrollingElement.innerText.trim().slice(0, 200)");
        // Guards against both sides being empty and the comparison passing vacuously.
        EXPECT_FALSE(expected.get<std::string>().empty()) << html;
        EXPECT_EQ(first["name"], expected) << html;
        // Closed before the next document so tabs do not accumulate.
        send("browser.closeTab", tabId);
    }
}

TEST_F(AgentCommandsTest, AnAgentOperatesAPageAndLosesEveryCommandWhenRevoked) {
    const std::string tabId = grantedTab(
        "/form",
        "<style>body{margin:0}input,select,button{display:block}"
        "#list{width:150px;height:40px;overflow-y:scroll}"
        "#box{position:fixed;left:250px;top:150px;width:100px;height:100px;background:#f00}</style>"
        "<input id=who><input id=next>"
        "<select id=color><option value=r>Red<option value=g>Green</select>"
        "<button id=go onclick=\"const at=id=>document.getElementById(id);at('out').textContent='hello '+at('who').value+' '+at('color').value\">Go</button><p id=out></p>"
        "<div id=list><div style=height:400px>items</div></div>"
        "<div id=box onclick=\"window.boxClicks=(window.boxClicks||0)+1\"></div>");

    const Json observed = agent("browser.agentObserve", tabId);
    ASSERT_EQ(observed["ok"], true) << observed.dump();
    EXPECT_EQ(observed["data"]["url"], server.url("/form"));
    EXPECT_EQ(observed["data"]["title"], "Agent");

    // The fill answer echoes the text now in the field.
    EXPECT_EQ(agent("browser.agentFill", tabId, {{"ref", refOf(tabId, "who")}, {"value", "Ada"}})["data"],
              (Json{{"ok", true}, {"text", "Ada"}}));
    // The select value is itself a JSON-encoded array of option values.
    EXPECT_EQ(agent("browser.agentSelect", tabId, {{"ref", refOf(tabId, "color")}, {"value", R"(["g"])"}})["data"],
              (Json{{"ok", true}, {"values", Json::array({"g"})}}));
    const Json click = agent("browser.agentClick", tabId, {{"ref", refOf(tabId, "go")}});
    EXPECT_EQ(click["data"]["ok"], true) << click.dump();
    // A plain button that opens nothing announces no popup.
    EXPECT_EQ(click["data"]["popupExpected"], 0);
    EXPECT_EQ(pageValue(tabId, "document.getElementById('out').textContent"), "hello Ada g");

    // The list is 40px tall over 400px of content, so it can scroll up to 360px and 120 is reached
    // exactly.
    const Json scrolled = agent("browser.agentScroll", tabId, {{"ref", refOf(tabId, "list")}, {"value", R"({"x":0,"y":120})"}});
    EXPECT_EQ(scrolled["data"], (Json{{"ok", true}, {"scroll", {{"x", 0}, {"y", 120}}}})) << scrolled.dump();
    // Reads the element through its id as a global name.
    EXPECT_EQ(pageValue(tabId, "list.scrollTop"), 120);

    // Tab moves focus inside the page from who to next while the GTK focus stays on the Engine
    // view.
    EXPECT_EQ(agent("browser.agentPressKey", tabId, {{"ref", refOf(tabId, "who")}, {"value", "Tab"}})["data"],
              (Json{{"key", "Tab"}}));
    EXPECT_EQ(pageValue(tabId, "document.activeElement.id"), "next");
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(engineView))) << "the person's focus stays in the Engine page";

    const Json shot = agent("browser.agentScreenshot", tabId);
    ASSERT_EQ(shot["ok"], true) << errorOf(shot);
    const std::optional<DecodedImage> image = decodeJpegBase64(shot["data"]["base64"]);
    ASSERT_TRUE(image);
    // The box spans 250 to 350 across and 150 to 250 down, so its middle, (300, 200), is (0.75,
    // 0.667) of the 400 by 300 view; fractions keep the check independent of the image's scale.
    const double x = 300.0 / 400, y = 200.0 / 300;  // the middle of the red box
    const auto [red, green, blue] = image->atFraction(x, y);
    // Loose thresholds that still tell red from white despite JPEG compression.
    EXPECT_GT(red, 200);
    EXPECT_LT(green, 60);
    EXPECT_LT(blue, 60);
    // Clicks at the same fractions, tied to the screenshot it was measured on.
    const Json clickAt = agent("browser.agentClickAt", tabId,
                               {{"screenshotRef", shot["data"]["screenshotRef"]}, {"x", x}, {"y", y}});
    EXPECT_EQ(clickAt["data"]["ok"], true) << clickAt.dump();
    EXPECT_EQ(pageValue(tabId, "window.boxClicks"), 1);

    // References taken while the grant still holds, so the commands below would be valid but for
    // the revocation.
    const std::string ref = refOf(tabId, "who");
    const Json screenshotRef = agent("browser.agentScreenshot", tabId)["data"]["screenshotRef"];
    ASSERT_EQ(send("browser.agentRevoke", tabId, {{"controlId", kControlId}})["ok"], true);
    // Every agent command, upload included, must be refused with the same error.
    const std::vector<std::pair<std::string, Json>> commands = {
        {"browser.agentObserve", Json::object()},
        {"browser.agentScreenshot", Json::object()},
        {"browser.agentClick", {{"ref", ref}}},
        {"browser.agentClickAt", {{"screenshotRef", screenshotRef}, {"x", x}, {"y", y}}},
        {"browser.agentScroll", {{"ref", ref}, {"value", R"({"x":0,"y":10})"}}},
        {"browser.agentPressKey", {{"ref", ref}, {"value", "Tab"}}},
        {"browser.agentSelect", {{"ref", ref}, {"value", R"(["r"])"}}},
        {"browser.agentUpload", {{"ref", ref}, {"uploadId", "upload_1"}, {"value", "[]"}}},
        {"browser.agentFill", {{"ref", ref}, {"value", "Eve"}}},
    };
    for (const auto& [command, args] : commands)
        EXPECT_EQ(errorOf(agent(command, tabId, args)), "agent_control_not_authorized") << command;
    // The field still holds Ada and the box was clicked once, as before revoking.
    EXPECT_EQ(pageValue(tabId, "[document.getElementById('who').value, window.boxClicks]"), (Json{"Ada", 1})) << "nothing acted after revoking";
}

TEST_F(AgentCommandsTest, AnObservationNamesEachShownElementAndMarksItWithItsOwnRef) {
    // Covers name precedence (aria label over title over text), trimming, label elements and two
    // labels for one input; a hidden button and a zero-size empty one are expected to be left out.
    const std::string tabId = grantedTab(
        "/names",
        "<button id=aria aria-label=' By aria ' title=Title>Text</button>"
        "<button id=titled title='By title'>Text</button>"
        "<label for=labelled>By label</label><input id=labelled>"
        "<label for=twice>First</label><label>Second <input id=twice></label>"
        "<button id=hidden style=visibility:hidden>Hidden</button>"
        "<button id=empty style='width:0;padding:0;border:0'></button>"
        "<a id=texted href='#t'>  By text  </a>");

    const Json observed = agent("browser.agentObserve", tabId);
    ASSERT_EQ(observed["ok"], true) << observed.dump();
    const Json& elements = observed["data"]["elements"];
    // Six: the scrolling element plus the five buttons, inputs and link that are shown; the hidden
    // and empty buttons are omitted.
    ASSERT_EQ(elements.size(), 6u) << observed.dump();
    EXPECT_EQ(elements[0]["tag"], "html") << "the scrolling element comes first";
    EXPECT_EQ(elements[0]["scrollable"], true);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"aria", "By aria"}, {"titled", "By title"}, {"labelled", "By label"}, {"twice", "First Second"}, {"texted", "By text"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json& element = elements[i + 1];
        const auto& [id, name] = expected[i];
        EXPECT_EQ(element["id"], id);
        EXPECT_EQ(element["name"], name) << id;
        const std::string ref = element["ref"];
        // Refs end in an underscore and the element's index; indices here are 1 to 5, so the last
        // two characters suffice.
        EXPECT_EQ(ref.substr(ref.size() - 2), "_" + std::to_string(i + 1)) << id;
        EXPECT_EQ(pageValue(tabId, "document.getElementById('" + id + "').getAttribute('data-pellora-agent-ref')"), ref)
            << "the element described under a ref carries that ref";
    }
    // Exactly the six described elements carry a ref attribute, the root included.
    EXPECT_EQ(pageValue(tabId, "document.querySelectorAll('[data-pellora-agent-ref]').length"), 6);
}

TEST_F(AgentCommandsTest, ThePagesScriptsCannotRedirectOrBreakTheAgent) {
    // The page overrides click, getComputedStyle and Symbol.for, and copies the real button's ref
    // onto the decoy as soon as it appears.
    const std::string tabId = grantedTab(
        "/hostile",
        "<button id=decoy onclick=\"window.decoyClicks=(window.decoyClicks||0)+1\">Decoy</button>"
        "<button id=real onclick=\"window.realClicks=(window.realClicks||0)+1\">Real</button><script>"
        "HTMLElement.prototype.click=function(){window.fakeClicks=(window.fakeClicks||0)+1};"
        "window.getComputedStyle=function(){throw new Error('no styles')};"
        "Symbol.for=function(){throw new Error('no symbols')};"
        "new MutationObserver(()=>{const r=real.getAttribute('data-pellora-agent-ref');"
        "if(r&&decoy.getAttribute('data-pellora-agent-ref')!==r)decoy.setAttribute('data-pellora-agent-ref',r)})"
        ".observe(document,{attributes:true,subtree:true});"
        "</script>");

    const Json observed = agent("browser.agentObserve", tabId);
    ASSERT_EQ(observed["ok"], true) << observed.dump();
    std::string realRef;
    for (const auto& element : observed["data"]["elements"])
        if (element.value("id", "") == "real") realRef = element["ref"];
    ASSERT_FALSE(realRef.empty()) << observed.dump();

    const Json click = agent("browser.agentClick", tabId, {{"ref", realRef}});
    const Json seen = pageValue(tabId, "[window.realClicks||0, window.decoyClicks||0, window.fakeClicks||0]");
    // Two outcomes are accepted: the real handler ran once with no fake click, or the ref is
    // refused as stale because two elements now carry it.
    if (click["ok"] == true)
        EXPECT_EQ(seen, (Json{1, 0, 0})) << "the real button's own handler ran, once";
    else
        EXPECT_EQ(errorOf(click), "stale_element");
    EXPECT_EQ(seen[1], 0) << "the decoy is never clicked";
}

// Neither a blocked scheme nor a 204 response commits a navigation, so the grant must survive
// both.
TEST_F(AgentCommandsTest, OnlyACommittedNavigationToAnotherOriginEndsTheGrant) {
    // Both targets are of another origin: ending the grant when a navigation starts rather
    // than when it commits would end it here.
    server.route("/empty", ScriptedHttpServer::answer(204, ""));
    const std::string tabId =
        grantedTab("/links", "<a id=empty href=" + server.url("/empty", "http", "localhost") +
                                ">empty</a> <a id=ftp href=ftp://127.0.0.1/file>ftp</a>");
    const auto status = [&] { return send("browser.agentStatus", tabId)["data"]; };
    // Counted first, so only changes caused below are compared.
    const std::size_t changesBefore = eventsOfType("browser.agentControlChanged").size();

    ASSERT_EQ(agent("browser.agentClick", tabId, {{"ref", refOf(tabId, "ftp")}})["data"]["ok"], true);
    ASSERT_TRUE(iterateUntil([&] { return !eventsOfType("browser.loadFailed").empty(); }));
    EXPECT_EQ(eventsOfType("browser.loadFailed").front()["data"], (Json{{"code", "blocked_scheme"}}));
    EXPECT_EQ(status(), (Json{{"state", "authorized"}, {"controlId", kControlId}}));

    ASSERT_EQ(agent("browser.agentClick", tabId, {{"ref", refOf(tabId, "empty")}})["data"]["ok"], true);
    // A 204 gives no new document, so the tab stays committed at /links.
    ASSERT_TRUE(iterateUntil([&] { return !server.requestsFor("/empty").empty(); }));
    ASSERT_TRUE(loadedAt(tabId, server.url("/links")));
    EXPECT_EQ(status(), (Json{{"state", "authorized"}, {"controlId", kControlId}}));
    EXPECT_FALSE(refOf(tabId, "empty").empty()) << "the page still answers the agent";

    const std::string elsewhere = server.url("/elsewhere", "http", "localhost");
    server.route("/elsewhere", ScriptedHttpServer::answer(200, page("Elsewhere"), {{"Content-Type", "text/html"}}));
    // A navigation that commits at localhost ends the grant, with exactly one control-change
    // event.
    ASSERT_EQ(send("browser.navigate", tabId, {{"url", elsewhere}})["ok"], true);
    ASSERT_TRUE(loadedAt(tabId, elsewhere));
    const auto changes = eventsOfType("browser.agentControlChanged");
    ASSERT_EQ(changes.size(), changesBefore + 1);
    EXPECT_EQ(changes.back()["tabId"], tabId);
    EXPECT_EQ(changes.back()["data"], (Json{{"state", "ordinary"}}));
    EXPECT_EQ(status()["state"], "ordinary");
}

TEST_F(AgentCommandsTest, APopupFromAFocusHandlerDuringAFillIsNotThePersons) {
    // The focus handler records whether window.open returned null, i.e. whether it was refused a
    // window.
    const std::string tabId = grantedTab(
        "/editor", "<div id=editor contenteditable=true style=min-height:40px "
                   "onfocus=\"window.opened=(window.open('/popup')===null)\"></div>");

    const Json filled = agent("browser.agentFill", tabId, {{"ref", refOf(tabId, "editor")}, {"value", "note"}});
    EXPECT_EQ(filled["data"], (Json{{"ok", true}, {"text", "note"}})) << filled.dump();
    EXPECT_EQ(pageValue(tabId, "window.opened"), true) << "the focus handler ran and got no window";
    // Gives any late popup event time to reach the controller before checking there was none.
    ASSERT_EQ(agent("browser.agentObserve", tabId)["ok"], true);  // one more round trip through both processes
    EXPECT_TRUE(eventsOfType("browser.popupRequested").empty());
    EXPECT_TRUE(server.requestsFor("/popup").empty());
}

TEST_F(AgentCommandsTest, APopupFromAnAgentClickCanBeAdoptedUnderTheGrant) {
    const std::string child = server.url("/child");
    server.route("/child", ScriptedHttpServer::answer(200, page("Child"), {{"Content-Type", "text/html"}}));
    const std::string tabId = grantedTab("/parent", "<a id=open href=/child target=_blank>open</a>");

    const Json click = agent("browser.agentClick", tabId, {{"ref", refOf(tabId, "open")}});
    ASSERT_EQ(click["data"]["ok"], true) << click.dump();
    // A target=_blank link announces one expected popup.
    EXPECT_EQ(click["data"]["popupExpected"], 1);
    const std::string actionId = click["data"]["actionId"];
    const auto popups = eventsOfType("browser.popupRequested");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]["tabId"], tabId);
    // The popup event ties the child URL to the click's action id, control id and epoch.
    EXPECT_EQ(popups[0]["data"], (Json{{"url", child},
                                        {"userGesture", true},
                                        {"agentActionId", actionId},
                                        {"agentControlId", kControlId},
                                        {"agentGrantEpoch", kGrantEpoch}}));

    // The proof is built from exactly the fields the popup event carried.
    const Json proof{{"parentTabId", tabId}, {"actionId", actionId}, {"controlId", kControlId}, {"grantEpoch", kGrantEpoch}};
    // An empty tab id: the new tab is created, not addressed.
    const Json created = send("browser.createTab", "", {{"url", child}, {"agentPopup", proof}});
    ASSERT_EQ(created["ok"], true) << created.dump();
    const std::string childId = created["data"]["tabId"];
    ASSERT_EQ(send("browser.mount", childId, {{"bounds", kBounds}, {"visible", true}})["ok"], true);
    ASSERT_TRUE(loadedAt(childId, child));
    // Adoption names the parent tab and the same action, control id and epoch as the proof.
    const Json adopted = send("browser.agentAdoptChild", childId,
                              {{"controlId", kControlId}, {"actionId", actionId}, {"grantEpoch", kGrantEpoch},
                               {"parentTabId", tabId}});
    EXPECT_EQ(adopted["ok"], true) << adopted.dump();
    EXPECT_EQ(send("browser.agentStatus", childId)["data"], (Json{{"state", "authorized"}, {"controlId", kControlId}}));
    EXPECT_EQ(agent("browser.agentObserve", childId)["data"]["url"], child) << "the agent operates the child";
}

TEST_F(AgentCommandsTest, AHiddenTabGivesNeitherScreenshotsNorKeys) {
    const std::string tabId = grantedTab("/hidden", "<input id=field>");
    // The ref is taken while the tab is still visible, so refusals below come from hiding it.
    const std::string ref = refOf(tabId, "field");
    ASSERT_EQ(send("browser.setVisible", tabId, {{"visible", false}})["ok"], true);

    EXPECT_EQ(errorOf(agent("browser.agentScreenshot", tabId)), "agent_tab_not_visible");
    EXPECT_EQ(errorOf(agent("browser.agentPressKey", tabId, {{"ref", ref}, {"value", "Tab"}})), "agent_key_unavailable");
    // Refusing screenshots and keys leaves the grant authorized.
    EXPECT_EQ(send("browser.agentStatus", tabId)["data"]["state"], "authorized");
}

}  // namespace
