// The DevTools side of the agent's page commands: how a script's result becomes the
// answer, which results a call listens to, and the key press sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "AgentPageFixture.h"
#include "browser/AgentDevToolsCall.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using AgentCoordinatorsTest = AgentPageTest;

// Shaped like a DevTools Runtime.evaluate result whose object value is returned by value.
Json evaluated(const Json& value) { return Json{{"result", {{"type", "object"}, {"value", value}}}}; }

TEST_F(AgentCoordinatorsTest, EvaluationResultBecomesTheAnswer) {
    // A message of exactly `size` bytes whose value is {ok: true, text: "aaa…"}.
    auto sized = [](std::size_t size) {
        // The message length with empty text. Adding `size - frame` single-byte letters, which
        // need no escaping, gives a message of exactly `size` bytes.
        const std::size_t frame = evaluated(Json{{"ok", true}, {"text", ""}}).dump().size();
        return evaluated(Json{{"ok", true}, {"text", std::string(size - frame, 'a')}}).dump();
    };
    struct Row {
        const char* what;
        bool success;
        std::string result;
        std::string expected;
    } rows[] = {
        {"value", true, evaluated(Json{{"ok", true}, {"text", "x"}}).dump(), "ok"},
        {"largest message", true, sized(131072), "ok"},
        {"too large", true, sized(131073), "agent_evaluation_failed"},
        {"unsuccessful", false, evaluated(Json{{"ok", true}}).dump(), "agent_evaluation_failed"},
        {"page threw", true,
         Json{{"result", {{"type", "object"}, {"value", Json::object()}}}, {"exceptionDetails", {{"text", "x"}}}}.dump(),
         "agent_evaluation_failed"},
        {"value not an object", true, evaluated("text").dump(), "agent_evaluation_failed"},
        {"no value", true, Json{{"result", {{"type", "undefined"}}}}.dump(), "agent_evaluation_failed"},
        {"not JSON", true, "{\"result\":", "agent_evaluation_failed"},
        {"page error", true, evaluated(Json{{"ok", false}, {"error", "not_editable"}}).dump(), "not_editable"},
        {"error without ok", true, evaluated(Json{{"error", "invalid_scroll"}}).dump(), "invalid_scroll"},
        {"error not text", true, evaluated(Json{{"ok", true}, {"error", 5}}).dump(), "browser_operation_failed"},
        {"ok false alone", true, evaluated(Json{{"ok", false}}).dump(), "browser_operation_failed"},
    };
    for (const auto& row : rows) {
        observed();
        auto answers = request("browser.agentFill", Json{{"ref", "NONCE_0"}, {"value", "x"}});
        // Answers the DevTools call made for this request.
        browser().answerDevTools(lastCall().messageId, row.success, row.result);
        const Json answer = only(answers);
        EXPECT_EQ(errorOf(answer), row.expected) << row.what;
        if (row.expected == "ok")
            EXPECT_EQ(answer["data"], Json::parse(row.result)["result"]["value"]) << row.what;
    }
}

TEST_F(AgentCoordinatorsTest, ACallHearsOnlyItsOwnResultOnce) {
    observed();
    auto first = request("browser.agentFill", Json{{"ref", "NONCE_0"}, {"value", "one"}});
    const int firstId = lastCall().messageId;
    observed();
    auto second = request("browser.agentFill", Json{{"ref", "NONCE_1"}, {"value", "two"}});
    const int secondId = lastCall().messageId;
    ASSERT_NE(firstId, secondId);

    // The second call's result reaches only the second request.
    browser().answerDevTools(secondId, true, evaluated(Json{{"ok", true}, {"text", "two"}}).dump());
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(only(second)["data"]["text"], "two");
    // A result for id 0 and a repeated result for the first call change nothing. Each request ends
    // with exactly one answer.
    browser().answerDevTools(0, true, evaluated(Json{{"ok", true}, {"text", "zero"}}).dump());
    browser().answerDevTools(firstId, true, evaluated(Json{{"ok", true}, {"text", "one"}}).dump());
    browser().answerDevTools(firstId, true, evaluated(Json{{"ok", true}, {"text", "late"}}).dump());
    EXPECT_EQ(only(first)["data"]["text"], "one");
    EXPECT_EQ(second->size(), 1u);
    // Answered calls are let go; the browser keeps none of them alive.
    observed();
    request("browser.agentFill", Json{{"ref", "NONCE_0"}, {"value", "three"}});
    // Both earlier calls have been answered and released, so only the new one remains.
    EXPECT_EQ(controller->impl()->agentCalls.size(), 1u);
}

TEST_F(AgentCoordinatorsTest, CallsThatCannotBeSentAnswerAtOnce) {
    browser().refuseDevTools = true;
    observed();
    // With DevTools refusing, each command answers at once with its own unavailable code.
    EXPECT_EQ(errorOf(only(request("browser.agentObserve"))), "agent_evaluation_unavailable");
    EXPECT_EQ(errorOf(only(request("browser.agentScreenshot"))), "agent_screenshot_unavailable");

    // The retry of a screenshot that could not be sent.
    browser().refuseDevTools = false;
    auto retried = request("browser.agentScreenshot");
    browser().refuseDevTools = true;
    // The first send goes through. After this 470001-byte answer the next send is refused, so the
    // request ends unavailable.
    browser().answerDevTools(lastCall().messageId, true, Json{{"data", std::string(470001, 'A')}}.dump());
    EXPECT_EQ(errorOf(only(retried)), "agent_screenshot_unavailable");

    browser().refuseDevTools = false;
    observed();
    // The focus evaluation is answered, but the key events that follow cannot be sent.
    auto pressed = request("browser.agentPressKey", Json{{"ref", "NONCE_0"}, {"value", "Tab"}});
    browser().refuseDevTools = true;
    answerEvaluation(Json{{"ok", true}});
    EXPECT_EQ(errorOf(only(pressed)), "agent_key_unavailable");
    // Nothing is left waiting for a result.
    const auto& calls = controller->impl()->agentCalls;
    // Every call the controller still holds must be finished.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& call) { return !call->finished(); }), 0);
}

TEST_F(AgentCoordinatorsTest, KeyGoesDownAndUpAfterFocus) {
    struct Row {
        const char* name;
        const char* key;
        int code;
        int modifiers;
        const char* text;  // of the key-down only
    } rows[] = {
        {"Enter", "Enter", 13, 0, "\r"},      {"Space", " ", 32, 0, " "},
        {"Shift+Tab", "Tab", 9, 8, nullptr},  {"Tab", "Tab", 9, 0, nullptr},
        {"Escape", "Escape", 27, 0, nullptr}, {"PageDown", "PageDown", 34, 0, nullptr},
    };
    for (const auto& row : rows) {
        observed();
        auto answers = request("browser.agentPressKey", Json{{"ref", "NONCE_0"}, {"value", row.name}});
        // The key press starts with an evaluation that runs the page's press_key action, which
        // focuses the element.
        EXPECT_NE(lastCall().params["expression"].get<std::string>().find(R"(, "press_key", )"),
                  std::string::npos);
        answerEvaluation(Json{{"ok", true}});
        Json down{{"type", "keyDown"}, {"key", row.key}, {"windowsVirtualKeyCode", row.code}, {"modifiers", row.modifiers}};
        if (row.text) down["text"] = row.text;
        EXPECT_EQ(lastCall().method, "Input.dispatchKeyEvent");
        EXPECT_EQ(lastCall().params, down) << row.name;
        const int downId = lastCall().messageId;
        // The key-up is sent only after the key-down is acknowledged, and the answer comes only
        // after the key-up is acknowledged.
        acknowledge();
        EXPECT_NE(lastCall().messageId, downId) << "the key goes up once the key-down was seen";
        EXPECT_EQ(lastCall().params, (Json{{"type", "keyUp"}, {"key", row.key}, {"windowsVirtualKeyCode", row.code},
                                           {"modifiers", row.modifiers}}))
            << row.name;
        EXPECT_TRUE(answers->empty());
        acknowledge();
        EXPECT_EQ(only(answers), (Json{{"ok", true}, {"data", {{"key", row.name}}}})) << row.name;
    }
}

TEST_F(AgentCoordinatorsTest, KeyPressStopsOrReleasesWhenTheGrantGoes) {
    // Lost before the key-down: nothing is sent.
    observed();
    auto before = request("browser.agentPressKey", Json{{"ref", "NONCE_0"}, {"value", "Enter"}});
    // The grant lapses while focus is being evaluated. Only the evaluation was sent, so no key is
    // left down.
    loop.setWallClock(tab().grantExpiresAt);
    answerEvaluation(Json{{"ok", true}});
    EXPECT_EQ(errorOf(only(before)), "agent_control_not_authorized");
    EXPECT_EQ(callCount(), 1u);

    struct Row {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"expired", [this] { loop.setWallClock(tab().grantExpiresAt); }},
        {"navigated", [this] { ++tab().navigationGeneration; }},
        {"another epoch", [this] { tab().grantEpoch = 9; }},
        {"browser closed", [this] { tab().browser.reset(); }},
    };
    for (const auto& row : rows) {
        // A fresh grant for each row, since the row before changed or ended it.
        grantedTab();
        observed();
        auto answers = request("browser.agentPressKey", Json{{"ref", "NONCE_0"}, {"value", "Enter"}});
        FakeBrowserHost& host = browser();
        answerEvaluation(Json{{"ok", true}});
        row.change();
        // The key-down is acknowledged after the grant was lost. The key-up must still go out, so
        // the page is not left holding the key.
        host.answerDevTools(host.devToolsCalls.back().messageId, true, "{}");
        // The key is released all the same.
        ASSERT_EQ(host.devToolsCalls.size(), 3u) << row.what;
        EXPECT_EQ(host.devToolsCalls.back().params["type"], "keyUp") << row.what;
        EXPECT_TRUE(answers->empty());
        host.answerDevTools(host.devToolsCalls.back().messageId, true, "{}");
        EXPECT_EQ(errorOf(only(answers)), "agent_control_not_authorized") << row.what;
    }
}

TEST_F(AgentCoordinatorsTest, KeyPressPassesOnFocusFailuresAndRefusedEvents) {
    observed();
    auto unfocused = request("browser.agentPressKey", Json{{"ref", "NONCE_0"}, {"value", "Enter"}});
    // A focus error from the page becomes the answer, and no key event is sent.
    answerEvaluation(Json{{"ok", false}, {"error", "not_focusable"}});
    EXPECT_EQ(errorOf(only(unfocused)), "not_focusable");
    EXPECT_EQ(callCount(), 1u);

    for (int refusedEvent : {0, 1}) {
        observed();
        auto answers = request("browser.agentPressKey", Json{{"ref", "NONCE_0"}, {"value", "Escape"}});
        answerEvaluation(Json{{"ok", true}});
        // In round 0 the key-down is refused; in round 1 the key-down is acknowledged and the
        // key-up is refused. Both rounds end as agent_key_failed.
        if (refusedEvent == 1) acknowledge();
        acknowledge(false);
        EXPECT_EQ(errorOf(only(answers)), "agent_key_failed") << refusedEvent;
    }
}

}  // namespace
