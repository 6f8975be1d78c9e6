/*
 * Tests the handler the Engine page calls through the "pelloraShell" message name. A message first
 * passes a sender check, then envelope and argument checks that answer at once; after that it
 * either acts directly (opening a link, setting the desktop language) or runs the Engine
 * command-line tool through EngineManager and answers later from a task. The fixture builds a
 * temporary install directory holding bin/pellora, a fake launcher whose output comes from `tool`,
 * a fake work queue that can hold jobs, and a virtual loop. post delivers a message and records
 * each reply in an Answer, and settle runs virtual time until it arrives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/NotificationCenter.h"
#include "base/Uuid.h"
#include "base/VirtualEventLoop.h"
#include "engine/EngineManager.h"
#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWebView.h"
#include "fakes/FakeWorkQueue.h"
#include "fakes/FakeWorkspace.h"
#include "texts/DesktopLanguage.h"
#include "windows/BridgeHandler.h"
#include "windows/DesktopBridgeScript.h"
#include "windows/LocaleChangeCoalescer.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

// The Engine URL the handler is installed for; engineMessage's origin and request URL match it.
constexpr const char* kEngine = "http://localhost:9700";
// Default tool output: an object the tool methods must pass to the page unchanged.
constexpr const char* kGrant = R"({"ok":true,"grant":{"id":"g1","name":"Desk","token":"t"}})";

// What the page's promise got: each message must be answered exactly once.
struct Answer {
    // Must end at 1: zero means the promise never settled, two means it was answered twice.
    int count = 0;
    std::optional<Json> result;
    std::optional<std::string> error;
};

// A main-frame message from the kEngine origin that passes the sender check unless a test changes
// a field.
ScriptMessage engineMessage(Json body) {
    return mainFrameMessage("pelloraShell", std::move(body), SecurityOrigin{"http", "localhost", 9700},
                            "http://localhost:9700/");
}

// A handler registered on a fake web view, over an Engine manager whose tool is a fake
// child process answering what `tool` scripts.
class BridgeHandlerTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;
    FakeWorkspace workspace;
    FakeWebView webView{WebViewConfiguration{}};
    std::filesystem::path installDir =
        std::filesystem::temp_directory_path() / ("bridge-test-" + makeUuidString());
    // Shared with the manager so the test can read launches and replace responses afterwards.
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeWorkQueue> queue = std::make_shared<FakeWorkQueue>();
    // Reassigning this changes what later launches print, since respond reads it through `this` at
    // each launch.
    std::function<FakeProcessLauncher::Script()> tool = [] { return FakeProcessLauncher::Script{0, kGrant}; };
    std::shared_ptr<EngineManager> manager;

    BridgeHandlerTest() {
        // The handler's language writes go to the fake; the destructor clears it so no pointer to
        // a dead fixture remains.
        UserDefaults::setStandard(&defaults);
        std::filesystem::create_directories(installDir / "bin");
        // The file only has to exist: the fake launcher never executes it.
        std::ofstream(installDir / "bin" / "pellora") << "#!/bin/sh\n";
        launcher->respond = [this](const LaunchSpec&) { return tool(); };
        manager = makeManager(installDir);
    }
    ~BridgeHandlerTest() override {
        UserDefaults::setStandard(nullptr);
        std::filesystem::remove_all(installDir);
    }

    std::shared_ptr<EngineManager> makeManager(const std::filesystem::path& dir) {
        EngineManager::Ports ports;
        ports.processTable = std::make_shared<FakeProcessTable>();
        ports.launcher = launcher;
        ports.http = std::make_shared<FakeHttpClient>();
        ports.utilityQueue = queue;
        ports.locator = InstallLocator::production();
        // The locator finds the installation through PELLORA_DIR, so passing a missing directory
        // simulates having no installation.
        ports.locator.environment = [dir] { return std::map<std::string, std::string>{{"PELLORA_DIR", dir.string()}}; };
        ports.locator.homeDirectory = [dir] { return dir / "home"; };
        ports.temporaryDirectory = std::filesystem::temp_directory_path();
        return std::make_shared<EngineManager>(std::move(ports));
    }

    // The window holds its handler; so does the fixture.
    std::shared_ptr<BridgeHandler> handler;

    std::shared_ptr<BridgeHandler> install(bool local = true, std::string url = kEngine) {
        // `local` decides whether the local-only methods are offered.
        handler = BridgeHandler::install(webView, PageBridgeRequest{manager, url, local, false}, workspace);
        EXPECT_EQ(webView.handlers.back().name, "pelloraShell");
        // The handler is registered in the page's world, not a separate content world.
        EXPECT_FALSE(webView.handlers.back().world.has_value());
        return handler;
    }

    // Delivers `message` through the web view's registered handler.
    std::shared_ptr<Answer> post(const ScriptMessage& message) {
        auto answer = std::make_shared<Answer>();
        // Every reply increments count, so a double answer shows up as 2.
        webView.handlers.back().withReply(message, [answer](std::optional<Json> result, std::optional<std::string> error) {
            ++answer->count;
            answer->result = std::move(result);
            answer->error = std::move(error);
        });
        return answer;
    }
    std::shared_ptr<Answer> post(Json body) { return post(engineMessage(std::move(body))); }

    // Runs the loop until `answer` arrived or `budget` of virtual time passed.
    void settle(const Answer& answer, Duration budget = 1s) {
        // Idle runs come before each 100 ms step, so an answer already queued arrives without
        // advancing time; the total advance stays close to `budget`.
        for (Duration spent{0}; spent <= budget && answer.count == 0; spent += 100ms) {
            loop.runUntilIdle();
            if (answer.count == 0) loop.advance(100ms);
        }
        loop.runUntilIdle();
    }

    // The argument lists of all launches, in launch order.
    std::vector<std::vector<std::string>> toolArguments() const {
        std::vector<std::vector<std::string>> runs;
        for (const auto& launch : launcher->launches) runs.push_back(launch.arguments);
        return runs;
    }
};

// --- The sender check ------------------------------------------------------------------

struct SenderCase {
    const char* what;
    const char* engineURL;
    SecurityOrigin origin;
    bool mainFrame;
    std::optional<std::string> requestURL;
    bool trusted;
};

// Scheme and host match in any case, IPv6 brackets are ignored, and a port of 0 stands for the
// scheme default, so it equals an explicit 443 or 80 but not 9700. Iframes, a missing or foreign
// request URL, non-web Engine URLs and an empty origin are all refused.
TEST(BridgeHandlerSender, OnlyTheEnginePagesMainFrameIsTrusted) {
    const SenderCase cases[] = {
        {"the Engine page", kEngine, {"http", "localhost", 9700}, true, "http://localhost:9700/x", true},
        {"scheme and host case", kEngine, {"HTTP", "LocalHost", 9700}, true, "HTTP://LOCALHOST:9700/", true},
        {"bracketed IPv6 host", "https://[::1]:8443", {"https", "[::1]", 8443}, true, "https://[::1]:8443/", true},
        {"bare IPv6 host", "https://[::1]", {"https", "::1", 0}, true, "https://[::1]/", true},
        {"explicit default https port", "https://engine.example:443", {"https", "engine.example", 0}, true,
         "https://engine.example/", true},
        {"explicit default http port in the frame", "http://engine.example", {"http", "engine.example", 80}, true,
         "http://engine.example:80/", true},
        {"another port", kEngine, {"http", "localhost", 9701}, true, "http://localhost:9701/", false},
        {"default port against an explicit one", kEngine, {"http", "localhost", 0}, true, "http://localhost/", false},
        {"another host", kEngine, {"http", "127.0.0.1", 9700}, true, "http://127.0.0.1:9700/", false},
        {"another protocol", kEngine, {"https", "localhost", 9700}, true, "https://localhost:9700/", false},
        {"an iframe on the Engine origin", kEngine, {"http", "localhost", 9700}, false, "http://localhost:9700/", false},
        {"no request URL", kEngine, {"http", "localhost", 9700}, true, std::nullopt, false},
        {"a request URL elsewhere", kEngine, {"http", "localhost", 9700}, true, "http://evil.example:9700/", false},
        {"an Engine that is not on the web", "file:///engine", {"file", "", 0}, true, "file:///engine", false},
        {"an empty origin", kEngine, {"", "", 0}, true, "http://localhost:9700/", false},
    };
    for (const auto& c : cases) {
        ScriptMessage message = engineMessage(Json::object());
        message.securityOrigin = c.origin;
        message.isMainFrame = c.mainFrame;
        message.requestURL = c.requestURL;
        EXPECT_EQ(BridgeHandler::isTrustedSender(message, c.engineURL), c.trusted) << c.what;
    }
}

TEST_F(BridgeHandlerTest, UntrustedMessagesAreRejectedBeforeTheirBodyIsRead) {
    install();
    ScriptMessage iframe = engineMessage(Json{{"method", "localDesktopGrant"}});
    iframe.isMainFrame = false;
    ScriptMessage renamed = engineMessage(Json{{"method", "setLocale"}, {"args", {{"locale", "de"}}}});
    renamed.name = "pelloraBrowser";
    // An iframe and a message under another name meet the same refusal.
    for (const auto& message : {iframe, renamed}) {
        auto answer = post(message);
        EXPECT_EQ(answer->count, 1);
        EXPECT_EQ(answer->error, "bridge: untrusted origin");
    }
    handler->invalidate();
    auto afterTeardown = post(Json{{"method", "openExternal"}, {"args", {{"url", "https://example.org"}}}});
    EXPECT_EQ(afterTeardown->error, "bridge: untrusted origin");
    // The web view's registration outlives the fixture's handle and still answers with a refusal.
    handler.reset();
    auto afterRelease = post(Json{{"method", "openExternal"}, {"args", {{"url", "https://example.org"}}}});
    EXPECT_EQ(afterRelease->error, "bridge: untrusted origin");
    loop.runUntilIdle();
    // None of the refused bodies took effect: no launch, no open, no stored language.
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_FALSE(defaults.contains("pellora.desktop.locale"));
}

// --- Envelope, dispatch and argument rules ---------------------------------------------

struct ImmediateCase {
    const char* what;
    bool local;
    Json body;
    std::optional<Json> result;
    std::optional<std::string> error;
};

TEST_F(BridgeHandlerTest, EnvelopeAndArgumentRulesAnswerAtOnceWithoutRunningTheTool) {
    // 101 characters, one over the 100 the tool test accepts.
    const std::string longName(101, 'n');
    std::string flags101;
    for (int i = 0; i < 101; ++i) flags101 += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // a flag is one character
    // Shape errors and local-only methods in a remote window reject the promise (error); other bad
    // arguments resolve it with ok false, some with an error code.
    const ImmediateCase cases[] = {
        {"a string body", true, "localDesktopGrant", std::nullopt, "bridge: missing method"},
        {"an array body", true, Json::array({"setLocale"}), std::nullopt, "bridge: missing method"},
        {"a null body", true, nullptr, std::nullopt, "bridge: missing method"},
        {"no method", true, Json{{"args", Json::object()}}, std::nullopt, "bridge: missing method"},
        {"a numeric method", true, Json{{"method", 7}}, std::nullopt, "bridge: missing method"},
        {"remote grant", false, Json{{"method", "localDesktopGrant"}, {"args", {{"name", longName}}}}, std::nullopt,
         "bridge: local Engine only"},
        {"remote folders", false, Json{{"method", "authorizeLocalFolders"}}, std::nullopt, "bridge: local Engine only"},
        {"remote reset token", false, Json{{"method", "requestResetToken"}}, std::nullopt,
         "bridge: local Engine only"},
        {"an unknown method", true, Json{{"method", "eval"}}, Json{{"ok", false}, {"error", "unknown_method"}}, {}},
        {"a 101-character name", true, Json{{"method", "localDesktopGrant"}, {"args", {{"name", longName}}}},
         Json{{"ok", false}}, {}},
        {"a name of 101 flags", true, Json{{"method", "localDesktopGrant"}, {"args", {{"name", flags101}}}},
         Json{{"ok", false}}, {}},
        {"an empty name", true, Json{{"method", "localDesktopGrant"}, {"args", {{"name", ""}}}}, Json{{"ok", false}}, {}},
        {"a numeric name", true, Json{{"method", "localDesktopGrant"}, {"args", {{"name", 5}}}}, Json{{"ok", false}}, {}},
        {"an upper-case fingerprint", true,
         Json{{"method", "authorizeLocalFolders"}, {"args", {{"fingerprint", std::string(64, 'A')}}}},
         Json{{"ok", false}}, {}},
        {"a short fingerprint", true,
         Json{{"method", "authorizeLocalFolders"}, {"args", {{"fingerprint", std::string(63, 'a')}}}},
         Json{{"ok", false}}, {}},
        {"no fingerprint", true, Json{{"method", "authorizeLocalFolders"}}, Json{{"ok", false}}, {}},
        {"an empty email", true, Json{{"method", "requestResetToken"}, {"args", {{"email", ""}}}},
         Json{{"ok", false}, {"error", "missing_email"}}, {}},
        {"no email", true, Json{{"method", "requestResetToken"}, {"args", "x@example.org"}},
         Json{{"ok", false}, {"error", "missing_email"}}, {}},
        {"a non-string url", true, Json{{"method", "openExternal"}, {"args", {{"url", 42}}}},
         Json{{"ok", false}, {"error", "missing_url"}}, {}},
        {"no url", false, Json{{"method", "openExternal"}}, Json{{"ok", false}, {"error", "missing_url"}}, {}},
        {"a mail address", false, Json{{"method", "openExternal"}, {"args", {{"url", "mailto:a@example.org"}}}},
         Json{{"ok", false}, {"error", "unsupported_scheme"}}, {}},
        {"a file address", true, Json{{"method", "openExternal"}, {"args", {{"url", "FILE:///etc/passwd"}}}},
         Json{{"ok", false}, {"error", "unsupported_scheme"}}, {}},
        {"not a URL", true, Json{{"method", "openExternal"}, {"args", {{"url", "example dot org"}}}},
         Json{{"ok", false}, {"error", "invalid_url"}}, {}},
        {"a web URL without a host", true, Json{{"method", "openExternal"}, {"args", {{"url", "https:/x"}}}},
         Json{{"ok", false}, {"error", "invalid_url"}}, {}},
        {"an unsupported locale", false, Json{{"method", "setLocale"}, {"args", {{"locale", "it"}}}},
         Json{{"ok", false}}, {}},
        {"a non-string locale", true, Json{{"method", "setLocale"}, {"args", {{"locale", true}}}}, Json{{"ok", false}},
         {}},
    };
    for (const auto& local : {true, false}) {
        // Cleared so that install registers afresh and handlers.back() is the new handler for this
        // mode.
        webView.handlers.clear();
        install(local);
        for (const auto& c : cases) {
            if (c.local != local) continue;
            auto answer = post(c.body);
            EXPECT_EQ(answer->count, 1) << c.what;
            EXPECT_EQ(answer->result, c.result) << c.what;
            EXPECT_EQ(answer->error, c.error) << c.what;
        }
    }
    loop.runUntilIdle();
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_FALSE(defaults.contains("pellora.desktop.locale"));
}

// A link the page asks to open, sent with or without a user gesture in the page.
ScriptMessage openRequest(const std::string& url, bool userActivation) {
    ScriptMessage message = engineMessage(Json{{"method", "openExternal"}, {"args", {{"url", url}}}});
    message.userActivation = userActivation;
    return message;
}

TEST_F(BridgeHandlerTest, OpenExternalHandsWebLinksToTheWorkspaceInEveryMode) {
    install(false);
    auto opened = post(openRequest("HTTPS://example.org/a?b#c", true));
    EXPECT_EQ(opened->result, Json({{"ok", true}}));
    // Waiting out the interval keeps the second open from being refused by the rate limit.
    loop.advance(BridgeHandler::kExternalOpenInterval);
    // The workspace now fails to open, which yields open_failed although the address is still
    // recorded.
    workspace.opens = false;
    auto failed = post(openRequest("http://example.org/", true));
    EXPECT_EQ(failed->result, Json({{"ok", false}, {"error", "open_failed"}}));
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{"HTTPS://example.org/a?b#c", "http://example.org/"}));
}

TEST_F(BridgeHandlerTest, OpenExternalNeedsAGestureAndOpensAtMostOneLinkASecond) {
    install(false);
    const Json refused{{"ok", false}, {"error", "open_failed"}};
    EXPECT_EQ(post(openRequest("https://a.example/", false))->result, refused);
    EXPECT_TRUE(workspace.opened.empty());
    // The address is still checked first: its error says what is wrong with it.
    EXPECT_EQ(post(openRequest("mailto:a@example.org", false))->result,
              Json({{"ok", false}, {"error", "unsupported_scheme"}}));

    // The refused gesture-less request did not start the interval, so this one opens at once.
    EXPECT_EQ(post(openRequest("https://a.example/", true))->result, Json({{"ok", true}}));
    // These refusals do not restart the interval: at one millisecond short of it b is still
    // refused, yet c opens exactly when it ends.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(post(openRequest("https://b.example/", true))->result, refused);
    loop.advance(BridgeHandler::kExternalOpenInterval - 1ms);
    EXPECT_EQ(post(openRequest("https://b.example/", true))->result, refused);
    loop.advance(1ms);
    EXPECT_EQ(post(openRequest("https://c.example/", true))->result, Json({{"ok", true}}));
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{"https://a.example/", "https://c.example/"}));
}

TEST_F(BridgeHandlerTest, SetLocaleStoresTheDesktopLanguageAndTellsTheApplicationOnce) {
    install(false);
    int notifications = 0;
    auto observation = NotificationCenter::defaultCenter().observe(std::string(kLanguageDidChangeNotification),
                                                                   [&] { ++notifications; });
    // All three spellings normalize to "de"; only the first changes the stored value, so one
    // notification is sent.
    for (const char* locale : {"de-DE", "DE_de", "de"}) {
        auto answer = post(Json{{"method", "setLocale"}, {"args", {{"locale", locale}}}});
        EXPECT_EQ(answer->result, Json({{"ok", true}})) << locale;
        loop.advance(LocaleChangeCoalescer::kWindow);
    }
    EXPECT_EQ(defaults.stringForKey("pellora.desktop.locale"), "de");
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(desktopLanguage(), "de");
}

TEST_F(BridgeHandlerTest, LanguageChangesWithinAQuarterSecondAreStoredOnceAsTheLastOne) {
    install(false);
    std::vector<std::string> announced;
    auto observation = NotificationCenter::defaultCenter().observe(std::string(kLanguageDidChangeNotification),
                                                                   [&] { announced.push_back(desktopLanguage()); });
    const auto setLocale = [&](const char* locale) {
        return post(Json{{"method", "setLocale"}, {"args", {{"locale", locale}}}})->result;
    };
    // A page flipping its language: only the last of each quarter second counts.
    for (const char* locale : {"de", "fr", "ja", "it", "ko"}) {
        // "it" is unsupported, so it is refused and takes no part in the window.
        EXPECT_EQ(setLocale(locale), Json({{"ok", std::string(locale) != "it"}})) << locale;
        loop.advance(40ms);
    }
    EXPECT_TRUE(announced.empty()) << "nothing is stored before the quarter second ends";
    EXPECT_FALSE(defaults.contains("pellora.desktop.locale"));
    // Reports sent at 0 to 160 ms are flushed once the window opened by the first one closes,
    // keeping only "ko".
    loop.advance(LocaleChangeCoalescer::kWindow - 200ms);
    EXPECT_EQ(announced, std::vector<std::string>{"ko"});
    EXPECT_EQ(defaults.writeCount, 1);

    // A second of alternating reports every 10 ms makes four changes, and the last report
    // is the one that stays.
    for (int i = 0; i < 100; ++i) {
        // With a quarter-second window that opens at the first report, the 100 reports fall into
        // four windows ending in pt, es, pt, es; each differs from the stored value, so each is
        // stored and announced.
        setLocale(i % 2 ? "es" : "pt");
        loop.advance(10ms);
    }
    // Flushes the fourth window.
    loop.advance(LocaleChangeCoalescer::kWindow);
    EXPECT_EQ(announced, (std::vector<std::string>{"ko", "pt", "es", "pt", "es"}));
    EXPECT_EQ(defaults.stringForKey("pellora.desktop.locale"), "es");
}

// --- The Engine tool -------------------------------------------------------------------

TEST_F(BridgeHandlerTest, ToolMethodsRunTheEngineToolWithTheirArgumentsAndPassItsObjectThrough) {
    install();
    const std::string fingerprint(64, 'c');
    const std::string name(100, 'x');
    std::string cjkName;
    // Three-byte characters and two-code-point flags count as one character each, so 100 stay
    // within the limit.
    for (int i = 0; i < 100; ++i) cjkName += "\xE6\xA1\x8C";  // 100 characters, 300 bytes
    std::string flagName;
    for (int i = 0; i < 100; ++i) flagName += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 100 characters, 200 code points
    const Json bodies[] = {
        Json{{"method", "localDesktopGrant"}, {"args", Json::object()}},
        Json{{"method", "localDesktopGrant"}, {"args", {{"name", nullptr}}}},
        Json{{"method", "localDesktopGrant"}, {"args", {{"name", name}}}},
        Json{{"method", "localDesktopGrant"}, {"args", {{"name", cjkName}}}},
        Json{{"method", "localDesktopGrant"}, {"args", {{"name", flagName}}}},
        Json{{"method", "authorizeLocalFolders"}, {"args", {{"fingerprint", fingerprint}}}},
        Json{{"method", "requestResetToken"}, {"args", {{"email", "a b@example.org"}}}},
    };
    for (const auto& body : bodies) {
        auto answer = post(body);
        // No reply before the loop runs: tool methods answer from a task.
        EXPECT_EQ(answer->count, 0) << "tool methods answer from their task";
        settle(*answer);
        EXPECT_EQ(answer->count, 1);
        ASSERT_TRUE(answer->result) << body.dump();
        // Comparing dumps also checks that the key order survives.
        EXPECT_EQ(answer->result->dump(), Json::parse(kGrant).dump()) << "the object unchanged, keys in order";
    }
    const std::vector<std::vector<std::string>> expected{
        {"admin", "local-desktop-grant"},
        {"admin", "local-desktop-grant"},
        {"admin", "local-desktop-grant", "--name", name},
        {"admin", "local-desktop-grant", "--name", cjkName},
        {"admin", "local-desktop-grant", "--name", flagName},
        {"admin", "local-folder-grant", fingerprint},
        {"admin", "reset-token", "--new", "--email", "a b@example.org", "--json"},
    };
    EXPECT_EQ(toolArguments(), expected);
    // The executable is bin/pellora under the directory found through PELLORA_DIR.
    for (const auto& launch : launcher->launches) EXPECT_EQ(launch.executable, (installDir / "bin/pellora").string());
}

struct ToolCase {
    const char* what;
    FakeProcessLauncher::Script script;
    Json grantReply;
    // Script fields as used here: exit status, standard output, then the message text, and a flag
    // that makes the run hang.
    Json resetReply;  // null: an error text that only needs to be non-empty
};

// A grant failure always reduces to ok false. A reset token reports the trimmed message or output
// on a nonzero exit, bad_cli_output for JSON that is not an object, and a parse error's own text
// for non-JSON or oversized output (3 MiB here).
TEST_F(BridgeHandlerTest, ToolFailuresAnswerWithTheShapeOfEachMethod) {
    using Script = FakeProcessLauncher::Script;
    const ToolCase cases[] = {
        {"failure with a message", Script{1, "ignored", "  no such account\n\n"}, Json{{"ok", false}},
         Json{{"ok", false}, {"error", "no such account"}}},
        {"failure with output only", Script{3, "\tbusy\n"}, Json{{"ok", false}}, Json{{"ok", false}, {"error", "busy"}}},
        {"garbage", Script{0, "Granted!\n"}, Json{{"ok", false}}, nullptr},
        {"nothing at all", Script{0, ""}, Json{{"ok", false}}, nullptr},
        {"an array", Script{0, "[1,2]"}, Json{{"ok", false}}, Json{{"ok", false}, {"error", "bad_cli_output"}}},
        {"a string", Script{0, "\"token\""}, Json{{"ok", false}}, Json{{"ok", false}, {"error", "bad_cli_output"}}},
        {"megabytes of output", Script{0, "{\"ok\":true,\"pad\":\"" + std::string(3 << 20, 'x') + "\"}"},
         Json{{"ok", false}}, nullptr},
    };
    install();
    for (const auto& c : cases) {
        // Captures c by reference; every run in this iteration prints that case's script.
        tool = [&] { return c.script; };
        auto grant = post(Json{{"method", "localDesktopGrant"}});
        auto reset = post(Json{{"method", "requestResetToken"}, {"args", {{"email", "a@example.org"}}}});
        settle(*grant);
        settle(*reset);
        EXPECT_EQ(grant->count, 1) << c.what;
        EXPECT_EQ(grant->result, c.grantReply) << c.what;
        EXPECT_EQ(reset->count, 1) << c.what;
        ASSERT_TRUE(reset->result) << c.what;
        if (c.resetReply.is_null()) {
            EXPECT_EQ((*reset->result)["ok"], false) << c.what;
            EXPECT_FALSE((*reset->result)["error"].get<std::string>().empty()) << c.what;
            EXPECT_NE((*reset->result)["error"], "bad_cli_output") << c.what << ": a parse error names itself";
        } else {
            EXPECT_EQ(*reset->result, c.resetReply) << c.what;
        }
    }
}

TEST_F(BridgeHandlerTest, WithoutAnInstallationTheResetTokenNamesTheFailure) {
    // The manager now looks in a missing directory, so no installation is found.
    manager = makeManager(installDir / "missing");
    install();
    auto grant = post(Json{{"method", "localDesktopGrant"}});
    auto reset = post(Json{{"method", "requestResetToken"}, {"args", {{"email", "a@example.org"}}}});
    settle(*reset);
    EXPECT_EQ(grant->result, Json({{"ok", false}}));
    EXPECT_EQ(reset->result, Json({{"ok", false}, {"error", "No Pellora installation detected. Run Setup first."}}));
}

TEST_F(BridgeHandlerTest, AHangingToolIsAnsweredAtItsTimeLimit) {
    tool = [] { return FakeProcessLauncher::Script{0, "", "", true}; };
    install();
    auto grant = post(Json{{"method", "localDesktopGrant"}});
    auto reset = post(Json{{"method", "requestResetToken"}, {"args", {{"email", "a@example.org"}}}});
    // Just under ten minutes of virtual time passes with no answer yet.
    settle(*reset, 599s);
    EXPECT_EQ(reset->count, 0);
    // The limit fires within the next two seconds; the grant is answered as well.
    settle(*reset, 2s);
    EXPECT_EQ(grant->result, Json({{"ok", false}}));
    EXPECT_EQ(reset->result, Json({{"ok", false}, {"error", "Command timed out: admin."}}));
}

// --- Teardown ----------------------------------------------------------------------------

TEST_F(BridgeHandlerTest, TeardownAnswersTasksThatHadNotStartedAsExpired) {
    install();
    // Both requests are queued but not yet started when the window goes away.
    auto grant = post(Json{{"method", "localDesktopGrant"}});
    auto reset = post(Json{{"method", "requestResetToken"}, {"args", {{"email", "a@example.org"}}}});
    handler->invalidate();
    handler.reset();
    settle(*grant);
    // Both promises are rejected as expired, and no tool ever runs.
    EXPECT_EQ(grant->error, "bridge: expired");
    EXPECT_EQ(reset->error, "bridge: expired");
    EXPECT_TRUE(launcher->launches.empty());
}

TEST_F(BridgeHandlerTest, TeardownWhileTheToolRunsWithholdsGrantsButNotTheResetToken) {
    queue->hold = true;  // the three tool runs wait until the window has gone
    install();
    auto grant = post(Json{{"method", "localDesktopGrant"}});
    auto folders = post(Json{{"method", "authorizeLocalFolders"}, {"args", {{"fingerprint", std::string(64, '0')}}}});
    auto reset = post(Json{{"method", "requestResetToken"}, {"args", {{"email", "a@example.org"}}}});
    loop.runUntilIdle();
    // One job per request waits in the held queue.
    ASSERT_EQ(queue->pending.size(), 3u);
    handler->invalidate();
    handler.reset();
    // The held runs go ahead after teardown: grants answer ok false, while the reset token still
    // passes through, each exactly once.
    queue->release();
    settle(*reset);
    EXPECT_EQ(launcher->launches.size(), 3u);
    EXPECT_EQ(grant->result, Json({{"ok", false}}));
    EXPECT_EQ(folders->result, Json({{"ok", false}}));
    EXPECT_EQ(reset->result, Json::parse(kGrant));
    EXPECT_EQ(grant->count + folders->count + reset->count, 3);
}

// --- The desktop bridge script -------------------------------------------------------------

TEST(DesktopBridgeScriptTest, TheScriptCarriesTheWindowsFactsWithTheVersionEscaped) {
    FakeBundleInfo bundle;
    bundle.info["CFBundleShortVersionString"] = "1.0";
    bundle.info["PelloraProductVersion"] = "2.0 \"beta\" \\ @ENGINE@\n";
    // The remote request with its last field true yields connectionMode remote and compact window
    // mode.
    auto script = DesktopBridgeScript::make(bundle, PageBridgeRequest{{}, "https://engine.example:8443", false, true});
    EXPECT_TRUE(script.mainFrameOnly);
    EXPECT_FALSE(script.worldName.has_value());
    const std::string& source = script.source;
    // Quotes, the backslash and the newline are escaped as in JSON, and @ENGINE@ stays literal
    // text.
    EXPECT_NE(source.find(R"(version: "2.0 \"beta\" \\ @ENGINE@\u000a")"), std::string::npos);
    EXPECT_NE(source.find(R"(var engine = ["https://engine.example:8443"];)"), std::string::npos);
    EXPECT_NE(source.find(R"(platform: "linux")"), std::string::npos);
    EXPECT_NE(source.find(R"(connectionMode: "remote")"), std::string::npos);
    EXPECT_NE(source.find(R"(windowMode: "compact")"), std::string::npos);
    // The local-only methods sit behind a constant false condition in a remote window.
    EXPECT_NE(source.find("if (false) {"), std::string::npos) << "a remote window offers no local methods";

    bundle.info.erase("PelloraProductVersion");
    // Without PelloraProductVersion the short version string is used, and without both, "0.0.0".
    EXPECT_EQ(DesktopBridgeScript::productVersion(bundle), "1.0");
    bundle.info.clear();
    EXPECT_EQ(DesktopBridgeScript::productVersion(bundle), "0.0.0");
}

}  // namespace
