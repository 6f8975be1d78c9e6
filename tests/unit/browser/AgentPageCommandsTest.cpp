// The agent's page commands over the fake browser: who may run them, their arguments and
// limits, what each consumes, and how their answers are checked and completed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "AgentPageFixture.h"
#include "base/Uuid.h"
#include "browser/AgentScripts.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// The nine page commands; the authorization test sends every one of them for each of its rows.
constexpr const char* kPageCommands[] = {
    "browser.agentObserve", "browser.agentScreenshot", "browser.agentClick",  "browser.agentClickAt",
    "browser.agentScroll",  "browser.agentPressKey",   "browser.agentSelect", "browser.agentUpload",
    "browser.agentFill",
};

// Holds only when canonicalizing the text leaves it unchanged, so a generated nonce, screenshot
// ref or action id must already be in canonical form.
bool isUpperCaseUuid(const std::string& text) { return canonicalUuid(text) == text; }

// Shapes a script's value as a Runtime.evaluate result, like the fixture's answerEvaluation, but
// returns the text so a test can answer a call other than the last one.
Json evaluated(const Json& value) { return Json{{"result", {{"type", "object"}, {"value", value}}}}; }

using AgentPageCommandsTest = AgentPageTest;

// Ten rows times nine commands: each pair starts from a fresh granted tab holding an observation,
// breaks one part of the grant, and expects a refusal that sends no DevTools call and leaves the
// nonce in place.
TEST_F(AgentPageCommandsTest, EveryCommandNeedsTheCurrentGrantOnItsOrigin) {
    struct Row {
        const char* what;
        // Runs after setup and before the request; it is null where only the arguments differ.
        std::function<void()> change;
        // Merged over the fixture's default controlId "control_1" and grantEpoch 3, so a key set
        // here to null or to another value replaces the default.
        Json args;
    } rows[] = {
        {"no control id", nullptr, Json{{"controlId", nullptr}}},
        {"another control id", nullptr, Json{{"controlId", "control_2"}}},
        {"no epoch", nullptr, Json{{"grantEpoch", nullptr}}},
        {"epoch as text", nullptr, Json{{"grantEpoch", "3"}}},
        {"another epoch", nullptr, Json{{"grantEpoch", 2}}},
        {"expired grant", [this] { loop.setWallClock(tab().grantExpiresAt); }, Json::object()},
        {"page of another origin", [this] { browser().url = "https://example.org/"; }, Json::object()},
        {"same host, another port", [this] { browser().url = "https://example.com:8443/"; }, Json::object()},
        {"revoked", [this] { tab().controlId.clear(); }, Json{{"controlId", ""}}},
        {"no browser", [this] { tab().browser.reset(); }, Json::object()},
    };
    for (const auto& row : rows) {
        for (const char* command : kPageCommands) {
            grantedTab();
            observed();
            // The host is taken before the change because the "no browser" row resets the tab's
            // browser, and its calls must still be inspected afterwards.
            FakeBrowserHost& host = browser();
            if (row.change) row.change();
            auto answers = request(command, row.args);
            EXPECT_EQ(errorOf(only(answers)), "agent_control_not_authorized") << row.what << ": " << command;
            EXPECT_TRUE(host.devToolsCalls.empty()) << row.what << ": " << command;
            EXPECT_EQ(tab().observeNonce, "NONCE") << "a refused command consumes nothing";
        }
    }
}

// "pending" means the command passed its checks and sent one Runtime.evaluate that is left
// unanswered. The rows fix the limits: a 200-character ref ("NONCE_" plus 194) passes, while 201
// characters fail. Fill and scroll values allow 4000 characters, select allows 30000 and upload
// allows 7100000. Key names are case-sensitive, and an upload without a usable uploadId is refused
// as already used.
TEST_F(AgentPageCommandsTest, ElementArgumentsAndLimits) {
    const std::string pending = "pending";
    std::string twoByteLetters;
    // 4000 two-byte letters make 8000 bytes but only 4000 characters, which is exactly the fill
    // limit shown by the 4000 and 4001 'a' rows.
    for (int i = 0; i < 4000; ++i) twoByteLetters += "\xC3\xA9";
    struct Row {
        const char* command;
        Json args;
        std::string expected;  // an error, or "pending" while the page is asked
    } rows[] = {
        {"browser.agentClick", Json{{"ref", "NONCE_0"}}, pending},
        {"browser.agentClick", Json::object(), "stale_element"},
        {"browser.agentClick", Json{{"ref", 5}}, "stale_element"},
        {"browser.agentClick", Json{{"ref", ""}}, "stale_element"},
        {"browser.agentClick", Json{{"ref", "NONCE"}}, "stale_element"},
        {"browser.agentClick", Json{{"ref", "OTHER_0"}}, "stale_element"},
        {"browser.agentClick", Json{{"ref", "NONCE_" + std::string(194, '1')}}, pending},
        {"browser.agentClick", Json{{"ref", "NONCE_" + std::string(195, '1')}}, "stale_element"},
        {"browser.agentFill", Json{{"ref", "NONCE_1"}, {"value", std::string(4000, 'a')}}, pending},
        {"browser.agentFill", Json{{"ref", "NONCE_1"}, {"value", std::string(4001, 'a')}}, "invalid_value"},
        {"browser.agentFill", Json{{"ref", "NONCE_1"}, {"value", 7}}, pending},
        // Characters are counted, not bytes.
        {"browser.agentFill", Json{{"ref", "NONCE_1"}, {"value", twoByteLetters}}, pending},
        {"browser.agentScroll", Json{{"ref", "NONCE_1"}, {"value", std::string(4001, ' ')}}, "invalid_value"},
        {"browser.agentSelect", Json{{"ref", "NONCE_1"}, {"value", std::string(30000, 'a')}}, pending},
        {"browser.agentSelect", Json{{"ref", "NONCE_1"}, {"value", std::string(30001, 'a')}}, "invalid_value"},
        {"browser.agentPressKey", Json{{"ref", "NONCE_1"}, {"value", "Enter"}}, pending},
        {"browser.agentPressKey", Json{{"ref", "NONCE_1"}, {"value", "enter"}}, "invalid_key"},
        {"browser.agentPressKey", Json{{"ref", "NONCE_1"}, {"value", "F5"}}, "invalid_key"},
        {"browser.agentPressKey", Json{{"ref", "NONCE_1"}}, "invalid_key"},
        {"browser.agentUpload", Json{{"ref", "NONCE_1"}, {"uploadId", "up_1"}, {"value", std::string(7100000, 'a')}},
         pending},
        {"browser.agentUpload", Json{{"ref", "NONCE_1"}, {"uploadId", "up_2"}, {"value", std::string(7100001, 'a')}},
         "invalid_value"},
        {"browser.agentUpload", Json{{"ref", "NONCE_1"}, {"value", "[]"}}, "upload_already_used"},
        {"browser.agentUpload", Json{{"ref", "NONCE_1"}, {"uploadId", "up 1"}, {"value", "[]"}},
         "upload_already_used"},
    };
    for (const auto& row : rows) {
        observed();
        // A screenshot ref is planted so the test can check that an accepted command clears it
        // together with the nonce.
        tab().screenshotRef = "SHOT";
        // Counting from here isolates the calls of this one request, since the tab and its call
        // list carry over from earlier rows.
        const std::size_t callsBefore = callCount();
        auto answers = request(row.command, row.args);
        // The dump is cut to 80 characters so the multi-megabyte upload values don't flood a
        // failure message.
        const std::string what = std::string(row.command) + " " + row.args.dump().substr(0, 80);
        if (row.expected == pending) {
            EXPECT_TRUE(answers->empty()) << what;
            ASSERT_EQ(callCount(), callsBefore + 1) << what;
            EXPECT_EQ(lastCall().method, "Runtime.evaluate") << what;
        } else {
            EXPECT_EQ(errorOf(only(answers)), row.expected) << what;
            EXPECT_EQ(callCount(), callsBefore) << what;
        }
        // Arguments are checked before the observation is used up; the key name after.
        const bool consumed = row.expected == pending || row.expected == "invalid_key";
        EXPECT_EQ(tab().observeNonce.empty(), consumed) << what;
        EXPECT_EQ(tab().screenshotRef.empty(), consumed) << what;
    }
}

// Observe creates the nonce when it is sent, in canonical form and without a user gesture, and
// returns the page's result as data. A click then consumes that nonce before its own answer
// arrives.
TEST_F(AgentPageCommandsTest, AnActionUsesUpTheObservation) {
    auto first = request("browser.agentObserve");
    const std::string nonce = tab().observeNonce;
    EXPECT_TRUE(isUpperCaseUuid(nonce)) << nonce;
    EXPECT_FALSE(lastCall().params["userGesture"].get<bool>());
    const Json observation{
        {"url", "https://example.com/start"}, {"title", "T"}, {"text", ""}, {"elements", Json::array()}};
    answerEvaluation(observation);
    EXPECT_EQ(only(first), (Json{{"ok", true}, {"data", observation}}));

    // This click is never answered; sending it is enough to use up the observation, so the fill
    // that follows finds ref _1 stale.
    request("browser.agentClick", Json{{"ref", nonce + "_0"}});
    EXPECT_EQ(errorOf(only(request("browser.agentFill", Json{{"ref", nonce + "_1"}, {"value", "x"}}))),
              "stale_element");

    // A new observation replaces the nonce: refs of the old one are stale.
    request("browser.agentObserve");
    // The second observe is also unanswered, yet the nonce has already changed, so the nonce is
    // replaced at send time.
    EXPECT_NE(tab().observeNonce, nonce);
    EXPECT_EQ(errorOf(only(request("browser.agentFill", Json{{"ref", nonce + "_1"}, {"value", "x"}}))),
              "stale_element");
}

// Both the observation nonce and the screenshot ref are made stale by a single address change
// reported through the latest created browser's handlers.
TEST_F(AgentPageCommandsTest, ANewPageMakesRefsAndScreenshotsStale) {
    request("browser.agentScreenshot");
    // "QUJD" is a short valid-looking capture that is well under every size limit, so the
    // screenshot is accepted and a ref is issued.
    browser().answerDevTools(lastCall().messageId, true, Json{{"data", "QUJD"}}.dump());
    const std::string screenshotRef = tab().screenshotRef;
    request("browser.agentObserve");
    const std::string nonce = tab().observeNonce;

    browser().url = "https://example.com/next";
    engine.creations.back()->handlers->onAddressChange("https://example.com/next");
    EXPECT_EQ(errorOf(only(request("browser.agentClick", Json{{"ref", nonce + "_0"}}))), "stale_element");
    EXPECT_EQ(errorOf(only(request("browser.agentClickAt", Json{{"screenshotRef", screenshotRef}, {"x", 0}, {"y", 0}}))),
              "stale_screenshot");
}

// Ids are tracked per tab. A reused id is refused, and once 256 distinct ids are recorded even an
// unused id gets the same error.
TEST_F(AgentPageCommandsTest, UploadIdsAreSingleUseAndLimitedPerTab) {
    auto upload = [this](const std::string& uploadId) {
        observed();
        // Each accepted upload consumes the observation, so one is restored before every call.
        return request("browser.agentUpload", Json{{"ref", "NONCE_0"}, {"uploadId", uploadId}, {"value", "[]"}});
    };
    EXPECT_TRUE(upload("upload_0")->empty());
    EXPECT_EQ(errorOf(only(upload("upload_0"))), "upload_already_used");
    for (int i = 1; i < 256; ++i) ASSERT_TRUE(upload("upload_" + std::to_string(i))->empty()) << i;
    EXPECT_EQ(tab().usedUploadIds.size(), 256u);
    EXPECT_EQ(errorOf(only(upload("upload_256"))), "upload_already_used");
}

// The first capture is a JPEG at quality 45. Data over 470000 characters triggers one retake at
// quality 25, and if the retake is also over, the screenshot is refused as too large. Empty data
// or a failed call make the screenshot unavailable.
TEST_F(AgentPageCommandsTest, ScreenshotIsTakenAgainSmallerOrRefused) {
    struct Row {
        std::vector<std::string> results;  // one "data" per capture; "!" = unsuccessful
        std::string expected;              // "ok" or the error
    } rows[] = {
        {{std::string(470000, 'A')}, "ok"},
        {{std::string(470001, 'A'), std::string(470000, 'B')}, "ok"},
        {{std::string(470001, 'A'), std::string(470001, 'B')}, "agent_screenshot_too_large"},
        {{""}, "agent_screenshot_unavailable"},
        {{"!"}, "agent_screenshot_unavailable"},
        // The whole message counts: this data alone is at the limit.
        {{std::string(1048576, 'A')}, "agent_screenshot_unavailable"},
    };
    for (const auto& row : rows) {
        grantedTab();
        auto answers = request("browser.agentScreenshot");
        // Each answer goes to the latest call, so a second entry only makes sense if the first
        // answer caused a retake.
        for (const auto& data : row.results) {
            // "!" answers the call as unsuccessful, with an empty object as its body.
            if (data == "!") browser().answerDevTools(lastCall().messageId, false, "{}");
            else browser().answerDevTools(lastCall().messageId, true, Json{{"data", data}}.dump());
        }
        const auto& calls = browser().devToolsCalls;
        // One call per listed result: a retake happens only after an oversized capture, never
        // after an accepted or unavailable one.
        ASSERT_EQ(calls.size(), row.results.size());
        EXPECT_EQ(calls[0].params, (Json{{"format", "jpeg"}, {"quality", 45}, {"captureBeyondViewport", false},
                                         {"fromSurface", true}}));
        if (calls.size() == 2) EXPECT_EQ(calls[1].params["quality"], 25);
        const Json answer = only(answers);
        EXPECT_EQ(errorOf(answer), row.expected);
        if (row.expected != "ok") {
            // A refused screenshot leaves no ref behind that agentClickAt could use.
            EXPECT_TRUE(tab().screenshotRef.empty());
            continue;
        }
        // The returned image is the last capture taken, that is, the smaller retake when there was
        // one.
        EXPECT_EQ(answer["data"]["base64"], row.results.back());
        EXPECT_EQ(answer["data"]["screenshotRef"], tab().screenshotRef);
        EXPECT_TRUE(isUpperCaseUuid(tab().screenshotRef));
        // The ref lives for 30 seconds from the capture; the 29 s and 31 s rows of the click-at
        // test depend on this.
        EXPECT_DOUBLE_EQ(tab().screenshotExpiresAt, loop.wallClock() + 30);
        // The view size at capture is recorded so agentClickAt can refuse after a resize.
        EXPECT_EQ(tab().screenshotViewSize, (Size{400, 300}));
    }
}

// Visibility is checked both when the capture is asked for and when its answer arrives. Each row
// changes the tab between the call and its answer, and the answer is refused without issuing a
// ref.
TEST_F(AgentPageCommandsTest, ScreenshotNeedsAShownTabThroughout) {
    controller->setAllSurfacesVisible(false);
    EXPECT_EQ(errorOf(only(request("browser.agentScreenshot"))), "agent_tab_not_visible");

    struct Row {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"surfaces hidden", [this] { controller->setAllSurfacesVisible(false); }},
        {"tab hidden", [this] { controller->impl()->applyVisibility(tab(), false); }},
        {"navigated", [this] { ++tab().navigationGeneration; }},
        {"left the origin", [this] { browser().url = "https://example.org/"; }},
        {"grant expired", [this] { loop.setWallClock(tab().grantExpiresAt + 1); }},
        {"browser closed", [this] { tab().browser.reset(); }},
    };
    for (const auto& row : rows) {
        grantedTab();
        auto answers = request("browser.agentScreenshot");
        FakeBrowserHost& host = browser();
        // The message id and host are taken before the change, because the "browser closed" row
        // drops the tab's browser.
        const int id = lastCall().messageId;
        row.change();
        host.answerDevTools(id, true, Json{{"data", "QUJD"}}.dump());
        EXPECT_EQ(errorOf(only(answers)), "agent_control_not_authorized") << row.what;
        EXPECT_TRUE(tab().screenshotRef.empty()) << row.what;
    }
}

// x and y are fractions of the view from 0 to 1, both ends included. Each must be a number that is
// not NaN, and the ref must be the tab's current one, under 30 seconds old, for the same view size
// and a shown tab, and not yet used by an action.
TEST_F(AgentPageCommandsTest, ClickAtNeedsTheFreshScreenshotOfThisView) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        Json x, y;
        std::function<void()> change;
        bool accepted;
    } rows[] = {
        {"corner 0,0", 0, 0, nullptr, true},
        {"corner 1,1", 1, 1, nullptr, true},
        {"x beyond 1", 1.0001, 0.5, nullptr, false},
        {"negative y", 0.5, -0.0001, nullptr, false},
        {"NaN", nan, 0.5, nullptr, false},
        {"x as text", "0.5", 0.5, nullptr, false},
        {"no y", 0.5, nullptr, nullptr, false},
        {"29 s old", 0.5, 0.5, [this] { loop.setWallClock(loop.wallClock() + 29); }, true},
        {"31 s old", 0.5, 0.5, [this] { loop.setWallClock(loop.wallClock() + 31); }, false},
        {"view resized", 0.5, 0.5,
         [this] {
             // Width 401 differs from the 400 recorded with the screenshot, so the ref no longer
             // matches the view.
             send("browser.updateBounds", tabId, Json{{"bounds", {{"x", 0}, {"y", 0}, {"width", 401}, {"height", 300}}}},
                  "surface_1");
         },
         false},
        {"tab hidden", 0.5, 0.5, [this] { controller->setAllSurfacesVisible(false); }, false},
        {"another screenshot's ref", 0.5, 0.5, [this] { tab().screenshotRef = makeUuidString(); }, false},
        {"used up by an action", 0.5, 0.5,
         [this] {
             // The click needs an observation; because it is accepted, it clears the screenshot
             // ref along with the nonce.
             observed();
             request("browser.agentClick", Json{{"ref", "NONCE_0"}});
         },
         false},
    };
    for (const auto& row : rows) {
        grantedTab();
        request("browser.agentScreenshot");
        browser().answerDevTools(lastCall().messageId, true, Json{{"data", "QUJD"}}.dump());
        const std::string ref = tab().screenshotRef;
        if (row.change) row.change();
        observed();
        Json args{{"screenshotRef", ref}, {"x", row.x}};
        // A null y means the key is left out entirely, which tests the "no y" row.
        if (!row.y.is_null()) args["y"] = row.y;
        const std::size_t callsBefore = callCount();
        auto answers = request("browser.agentClickAt", args);
        if (!row.accepted) {
            EXPECT_EQ(errorOf(only(answers)), "stale_screenshot") << row.what;
            continue;
        }
        EXPECT_TRUE(answers->empty()) << row.what;
        ASSERT_EQ(callCount(), callsBefore + 1) << row.what;
        // A point click runs as a user gesture, unlike observe or the upload's second script.
        EXPECT_TRUE(lastCall().params["userGesture"].get<bool>());
        EXPECT_TRUE(tab().screenshotRef.empty() && tab().observeNonce.empty()) << row.what;
        EXPECT_FALSE(tab().actionId.empty());
        // Used once only.
        EXPECT_EQ(errorOf(only(request("browser.agentClickAt", args))), "stale_screenshot") << row.what;
    }
}

// A click records an action id and a 15-second expiry and is marked in flight. Its answer echoes
// the page's result plus the id and the popup count read when the answer arrives, and then the
// in-flight flag is cleared.
TEST_F(AgentPageCommandsTest, ClickAnswerCarriesTheActionAndItsPopups) {
    observed();
    const double clickedAt = loop.wallClock();
    auto answers = request("browser.agentClick", Json{{"ref", "NONCE_0"}});
    EXPECT_TRUE(lastCall().params["userGesture"].get<bool>());
    const std::string actionId = tab().actionId;
    EXPECT_TRUE(isUpperCaseUuid(actionId));
    EXPECT_TRUE(tab().actionInFlight);
    EXPECT_DOUBLE_EQ(tab().actionExpiresAt, clickedAt + 15);
    EXPECT_EQ(tab().popupCount, 0);
    tab().popupCount = 2;  // the page opened two popups of the granted origin meanwhile
    answerEvaluation(Json{{"ok", true}});
    EXPECT_EQ(only(answers),
              (Json{{"ok", true}, {"data", {{"ok", true}, {"actionId", actionId}, {"popupExpected", 2}}}}));
    EXPECT_FALSE(tab().actionInFlight);

    // A failure passes unchanged; an older click's answer leaves a newer click in flight.
    observed();
    auto failed = request("browser.agentClick", Json{{"ref", "NONCE_0"}});
    // The older call's id is kept because the newer click becomes the last call, and
    // answerEvaluation would answer that one instead.
    const int olderCall = lastCall().messageId;
    observed();
    request("browser.agentClick", Json{{"ref", "NONCE_1"}});
    // evaluated() is used to answer a specific, non-last call.
    browser().answerDevTools(olderCall, true, evaluated(Json{{"ok", false}, {"error", "disabled_element"}}).dump());
    EXPECT_EQ(only(failed), (Json{{"ok", false}, {"error", "disabled_element"}}));
    // The older answer must not clear the flag that belongs to the newer click.
    EXPECT_TRUE(tab().actionInFlight);
}

// A page answer that arrives after the grant epoch changed or control was revoked is refused, and
// the action is no longer in flight.
TEST_F(AgentPageCommandsTest, ClickAnsweredUnderAnotherGrantIsRefused) {
    // The unary plus turns both captureless lambdas into plain function pointers, so the braced
    // list has a single element type.
    for (auto change : {+[](TabRecord& tab) { tab.grantEpoch = 4; }, +[](TabRecord& tab) { tab.controlId.clear(); }}) {
        grantedTab();
        observed();
        auto answers = request("browser.agentClick", Json{{"ref", "NONCE_0"}});
        change(tab());
        answerEvaluation(Json{{"ok", true}});
        EXPECT_EQ(errorOf(only(answers)), "agent_control_not_authorized");
        EXPECT_FALSE(tab().actionInFlight);
    }
}

// The upload takes two steps. The first script only confirms the ref is a file input. After an ok
// from the page, a second script carries the files as a literal, without a user gesture. A
// refusal, navigation, origin change or missing tab ends the upload with no second call.
TEST_F(AgentPageCommandsTest, UploadSendsTheFilesOnlyToAConfirmedFileInputOfTheSamePage) {
    const std::string files = R"([{"name":"a.txt","base64":"QQ==","mime":"text/plain"}])";
    auto upload = [&] {
        observed();
        return request("browser.agentUpload", Json{{"ref", "NONCE_2"}, {"uploadId", "u1"}, {"value", files}});
    };

    auto answers = upload();
    // The files are not in the first script.
    EXPECT_EQ(lastCall().params["expression"].get<std::string>().find("a.txt"), std::string::npos);
    answerEvaluation(Json{{"ok", true}});
    ASSERT_EQ(callCount(), 2u);
    const std::string second = lastCall().params["expression"];
    // The files appear as the final argument, after the "upload" command, in exactly the form
    // AgentScripts::literal produces.
    EXPECT_TRUE(second.ends_with(R"(, "upload", )" + AgentScripts::literal(files) + ")")) << second;
    EXPECT_FALSE(lastCall().params["userGesture"].get<bool>());
    EXPECT_TRUE(answers->empty());
    const Json uploaded{{"ok", true}, {"files", Json::array({{{"name", "a.txt"}, {"size", 1}}})}};
    answerEvaluation(uploaded);
    EXPECT_EQ(only(answers), (Json{{"ok", true}, {"data", uploaded}}));

    struct Row {
        const char* what;
        std::function<void()> change;
        Json firstAnswer;
        std::string expected;
    } rows[] = {
        {"not a file input", nullptr, Json{{"ok", false}, {"error", "not_file_input"}}, "not_file_input"},
        {"navigated", [this] { ++tab().navigationGeneration; }, Json{{"ok", true}}, "agent_control_not_authorized"},
        {"left the origin", [this] { browser().url = "https://example.org/"; }, Json{{"ok", true}},
         "agent_control_not_authorized"},
        {"tab gone", [this] { controller->impl()->tabs.erase(tabId); }, Json{{"ok", true}},
         "agent_control_not_authorized"},
    };
    for (const auto& row : rows) {
        grantedTab();
        auto refused = upload();
        // The host is captured first because the "tab gone" row erases the tab record that
        // browser() looks up.
        FakeBrowserHost& host = browser();
        if (row.change) row.change();
        // The call is answered through the captured host rather than lastCall(), which would need
        // the tab record.
        host.answerDevTools(host.devToolsCalls.back().messageId, true, evaluated(row.firstAnswer).dump());
        EXPECT_EQ(errorOf(only(refused)), row.expected) << row.what;
        // Only the first script was ever sent; the files never reached the page.
        EXPECT_EQ(host.devToolsCalls.size(), 1u) << row.what;
    }
}

}  // namespace
