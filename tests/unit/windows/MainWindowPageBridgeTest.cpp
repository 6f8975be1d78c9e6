#include "MainWindowFixture.h"

#include "fakes/FakeWorkspace.h"
#include "windows/BridgeHandler.h"
#include "windows/LocaleChangeCoalescer.h"

namespace pellora::testing {
namespace {

class MainWindowPageBridgeTest : public MainWindowTest {
protected:
    MainWindowPageBridgeTest() { BridgeHandler::provide(bridges, bundle, workspace); }

    using Handler = std::function<void(const ScriptMessage&, ScriptReply)>;

    // Posts `body` from the Engine page's main frame to `handler`.
    static std::optional<Json> post(const Handler& handler, const Json& body,
                                    std::optional<std::string>* error = nullptr) {
        ScriptMessage message{"pelloraShell", body, true, SecurityOrigin{"http", "localhost", 9700},
                              std::string(kEngine) + "/"};
        std::optional<Json> result;
        handler(message, [&](std::optional<Json> value, std::optional<std::string> failure) {
            result = std::move(value);
            if (error) *error = std::move(failure);
        });
        return result;
    }

    FakeWorkspace workspace;
};

TEST_F(MainWindowPageBridgeTest, EachWebViewGetsTheBridgeScriptFirstAndItsOwnHandler) {
    auto window = makeWindow(true);
    auto first = webViews.last();
    auto& view = *first;
    const auto& scripts = view.configuration.userScripts;
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_NE(scripts.front().source.find("__PELLORA_SHELL__"), std::string::npos);
    EXPECT_NE(scripts.front().source.find(R"(windowMode: "compact")"), std::string::npos);
    EXPECT_TRUE(scripts.front().mainFrameOnly);
    ASSERT_EQ(view.handlers.size(), 1u);
    EXPECT_EQ(view.handlers.front().name, "pelloraShell");

    // The page's language retitles the window once the quarter second of coalescing passed.
    Handler handler = view.handlers.front().withReply;
    EXPECT_EQ(post(handler, Json{{"method", "setLocale"}, {"args", {{"locale", "de-CH"}}}}), Json({{"ok", true}}));
    loop.advance(LocaleChangeCoalescer::kWindow);
    EXPECT_EQ(defaults.stringForKey("pellora.desktop.locale"), "de");
    EXPECT_NE(nativeWindow(*window).title(), "Pellora - This Mac");

    // A refused link goes through the open-external rule: a person's click opens it, a
    // script's click does not, and neither does a second link within the second.
    window->showEnginePage(kEngine);
    const auto link = [&](const char* url, bool gesture) {
        window->decidePolicyForNavigationAction(NavigationAction{url, true, true, NavigationType::linkActivated, gesture});
    };
    link("https://docs.example/scripted", false);
    link("https://docs.example/x", true);
    link("file:///etc/passwd", true);
    link("https://docs.example/again", true);
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://docs.example/x"});
    loop.advance(std::chrono::seconds(1));
    link("https://docs.example/later", true);
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{"https://docs.example/x", "https://docs.example/later"}));

    // Rebuilding the web view unregisters and retires the old handler: a message already on
    // its way is refused.
    window->loadConnection(std::nullopt, "http://localhost:9800", false, false);
    EXPECT_TRUE(view.handlers.empty());
    std::optional<std::string> error;
    EXPECT_EQ(post(handler, Json{{"method", "openExternal"}, {"args", {{"url", "https://example.org"}}}}, &error),
              std::nullopt);
    EXPECT_EQ(error, "bridge: untrusted origin");
    EXPECT_NE(webViews.last()->configuration.userScripts.front().source.find("http://localhost:9800"),
              std::string::npos);
}

}  // namespace
}  // namespace pellora::testing
