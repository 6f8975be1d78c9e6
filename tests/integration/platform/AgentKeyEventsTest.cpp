// Keys an agent sends to a tab on real WebKitGTK: they reach the tab's own page as trusted
// events with the DOM key, code and modifiers a person's keys have, while another web view
// of the window (the Engine page) holds the focus and sees none of them; each is answered
// only once the page saw it.
#include <gtest/gtest.h>

#include "integration/platform/AgentBrowserFixture.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using AgentKeyEventsTest = AgentBrowserFixture;

// Every key the page sees, in order, with the fields a page reads.
const char* const kLoggingPage =
    "<input id=first><input id=second>"
    "<script>window.keyLog = [];"
    "for (const type of ['keydown', 'keyup'])"
    "  document.addEventListener(type, e => keyLog.push({type: e.type, key: e.key, keyCode: e.keyCode,"
    "                                                    shiftKey: e.shiftKey, isTrusted: e.isTrusted}));"
    "</script>";

// One row per key an agent can name. The same row builds the DevTools parameters and the key event
// the page is expected to log.
struct KeyCase {
    const char* name;  // as the agent names it
    const char* key;   // DOM key, as sent
    // Sent as windowsVirtualKeyCode and expected back as the DOM keyCode.
    int keyCode;
    bool shift;
    const char* text;  // sent with keyDown only
};

// Row order is relied on: index 0 is Enter, 1 is Tab and 2 is Shift+Tab. Only Enter and Space
// carry text.
const KeyCase kKeyTable[] = {
    {"Enter", "Enter", 13, false, "\r"},   {"Tab", "Tab", 9, false, nullptr},
    {"Shift+Tab", "Tab", 9, true, nullptr}, {"Space", " ", 32, false, " "},
    {"PageUp", "PageUp", 33, false, nullptr}, {"Escape", "Escape", 27, false, nullptr},
    {"Backspace", "Backspace", 8, false, nullptr}, {"Delete", "Delete", 46, false, nullptr},
    {"ArrowUp", "ArrowUp", 38, false, nullptr}, {"ArrowDown", "ArrowDown", 40, false, nullptr},
    {"ArrowLeft", "ArrowLeft", 37, false, nullptr}, {"ArrowRight", "ArrowRight", 39, false, nullptr},
    {"Home", "Home", 36, false, nullptr}, {"End", "End", 35, false, nullptr},
    {"PageDown", "PageDown", 34, false, nullptr},
};

// Modifier bit 8 is Shift in DevTools. Text rides only on keyDown, so Space sends ' ' going down
// and nothing coming up.
Json keyParams(const KeyCase& key, const char* type) {
    Json params{{"type", type}, {"key", key.key}, {"windowsVirtualKeyCode", key.keyCode},
                {"modifiers", key.shift ? 8 : 0}};
    if (key.text && std::string(type) == "keyDown") params["text"] = key.text;
    return params;
}

// Each press is a keyDown then a keyUp, each answered with an empty object, and the page must log
// exactly one trusted keydown and one trusted keyup.
TEST_F(AgentKeyEventsTest, EachKeyOfTheTableReachesTheTabsPageAsATrustedKeyWhileTheEnginePageHoldsTheFocus) {
    server.route("/keys", html(kLoggingPage));
    auto tab = openBrowser(server.url("/keys"));
    ASSERT_TRUE(tab->browser);
    WebKitWebView* view = viewOf(*tab);
    ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), GTK_WIDGET(engineView));

    for (const KeyCase& key : kKeyTable) {
        SCOPED_TRACE(key.name);
        // The log is cleared and the first input refocused before every key, because Tab and
        // others move the focus. This runs in the page's world, so it sends no key.
        pageValue(view, "(keyLog.length = 0, document.getElementById('first').focus(), 0)");
        for (const char* type : {"keyDown", "keyUp"}) {
            const auto answer = call(*tab->browser, "Input.dispatchKeyEvent", keyParams(key, type));
            EXPECT_TRUE(answer.success) << type;
            EXPECT_EQ(answer.body, Json::object());
        }
        const Json expected = Json::array(
            {{{"type", "keydown"}, {"key", key.key}, {"keyCode", key.keyCode}, {"shiftKey", key.shift}, {"isTrusted", true}},
             {{"type", "keyup"}, {"key", key.key}, {"keyCode", key.keyCode}, {"shiftKey", key.shift}, {"isTrusted", true}}});
        EXPECT_EQ(pageValue(view, "keyLog"), expected);
        // GTK focus stays with the Engine page after every key.
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), GTK_WIDGET(engineView));
    }
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), GTK_WIDGET(engineView));
    // The Engine page's own counter shows that no key reached it.
    EXPECT_EQ(pageValue(engineView, "keysSeen"), 0) << "no key of the tab's reaches the Engine page";
}

// Tab from the first input lands on the second, and Shift+Tab goes back to the first.
TEST_F(AgentKeyEventsTest, TabAndShiftTabMoveTheFocusBetweenThePagesInputs) {
    server.route("/keys", html(kLoggingPage));
    auto tab = openBrowser(server.url("/keys"));
    ASSERT_TRUE(tab->browser);
    WebKitWebView* view = viewOf(*tab);
    pageValue(view, "(document.getElementById('first').focus(), 0)");
    const auto press = [&](const KeyCase& key) {
        for (const char* type : {"keyDown", "keyUp"})
            EXPECT_TRUE(call(*tab->browser, "Input.dispatchKeyEvent", keyParams(key, type)).success);
    };
    press(kKeyTable[1]);
    EXPECT_EQ(pageValue(view, "document.activeElement.id"), "second");
    press(kKeyTable[2]);
    EXPECT_EQ(pageValue(view, "document.activeElement.id"), "first");
}

// A hidden tab refuses even a key from the table. The shown tab refuses a key outside the table,
// the char type and an event with no key. Each refusal returns id 0.
TEST_F(AgentKeyEventsTest, KeysTheBrowserCannotSendDoNotStart) {
    server.route("/keys", html(kLoggingPage));
    auto shown = openBrowser(server.url("/keys"));
    auto hidden = openBrowser(server.url("/keys"), true);
    ASSERT_TRUE(shown->browser && hidden->browser);
    const Json enter = keyParams(kKeyTable[0], "keyDown");
    EXPECT_EQ(hidden->browser->executeDevToolsMethod(0, "Input.dispatchKeyEvent", enter), 0)
        << "an unmapped view's page would see only the release";
    for (const Json& params : {Json{{"type", "keyDown"}, {"key", "F13"}}, Json{{"type", "char"}, {"key", "Enter"}},
                               Json{{"type", "keyDown"}}})
        EXPECT_EQ(shown->browser->executeDevToolsMethod(0, "Input.dispatchKeyEvent", params), 0) << params.dump();
}

}  // namespace
