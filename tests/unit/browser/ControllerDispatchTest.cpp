/*
 * Drives controller requests to pin the order of checks: shutdown states first, then tab id shape,
 * then tab existence, then the command, then per-command argument and readiness errors. A tab that
 * is created but not mounted has no browser, which separates errors that need one from those that
 * do not. Capabilities are checked against a running runtime and against a failed one built on a
 * second fake engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BrowserFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

using ControllerDispatchTest = BrowserTest;

TEST_F(ControllerDispatchTest, DispatchOrder) {
    const std::string tabId = createTab();
    struct Row {
        const char* command;
        std::string tabId;
        const char* expected;
    } rows[] = {
        {"browser.listTabs", "bad id", "ok"},
        {"browser.noSuchThing", "", "invalid_tab_id"},
        {"browser.noSuchThing", "has space", "invalid_tab_id"},
        {"browser.noSuchThing", std::string(201, 'a'), "invalid_tab_id"},
        {"browser.noSuchThing", "a/b", "invalid_tab_id"},
        {"browser.noSuchThing", "native_unknown", "unknown_tab"},
        {"browser.openExternal", "native_unknown", "unknown_tab"},
        {"browser.noSuchThing", tabId, "unknown_command"},
        {"browser.agentObserve", tabId, "agent_control_not_authorized"},
        {"browser.cancelDownload", tabId, "unknown_download"},
        {"browser.respondToPermission", tabId, "unknown_permission_request"},
        {"browser.clearData", tabId, "browser_not_ready"},
        {"", tabId, "unknown_command"},
        {"browser.mount", "not/valid", "invalid_tab_id"},
        {"browser.mount", "native_new", "invalid_surface_id"},
    };
    // listTabs ignores the tab id, and a malformed id wins even over an unknown command. A
    // well-formed unknown id gives unknown_tab for known and unknown commands alike, so the
    // command is looked up only for a real tab. mount skips the unknown-tab check, so a new
    // well-formed id reaches the surface id check.
    for (const auto& row : rows)
        EXPECT_EQ(errorOf(send(row.command, row.tabId)), row.expected) << row.command << " " << row.tabId;

    // A tab id of 200 allowed characters is well formed (and unknown here).
    EXPECT_EQ(errorOf(send("browser.stop", std::string(200, 'Z'))), "unknown_tab");
}

TEST_F(ControllerDispatchTest, FieldsOfTheWrongTypeCountAsAbsent) {
    const std::string tabId = createTab();
    // Each value lacks the expected string type: null, two numbers, a bool, an array and an
    // object.
    const Json wrongTypes[] = {nullptr, 1, 2.5, true, Json::array({tabId}), Json{{"tabId", tabId}}};
    for (const auto& wrong : wrongTypes) {
        Json answer;
        controller->handleRequest(Json{{"command", "browser.stop"}, {"tabId", wrong}},
                                  [&](const Json& response) { answer = response; });
        // A tabId that is not a string is treated as missing, hence invalid_tab_id.
        EXPECT_EQ(errorOf(answer), "invalid_tab_id") << wrong.dump();
        controller->handleRequest(Json{{"command", wrong}, {"tabId", tabId}},
                                  [&](const Json& response) { answer = response; });
        EXPECT_EQ(errorOf(answer), "unknown_command") << wrong.dump();
        // Arguments that are not an object count as none.
        controller->handleRequest(Json{{"command", "browser.navigate"}, {"tabId", tabId}, {"args", wrong}},
                                  [&](const Json& response) { answer = response; });
        EXPECT_EQ(errorOf(answer), "invalid_url") << wrong.dump();
    }
    // A request that is not an object has no fields at all, so even a string naming listTabs fails
    // on the tab id.
    for (const auto& notAnObject : {Json(nullptr), Json::array(), Json("browser.listTabs")}) {
        Json answer;
        controller->handleRequest(notAnObject, [&](const Json& response) { answer = response; });
        EXPECT_EQ(errorOf(answer), "invalid_tab_id");
    }
}

TEST_F(ControllerDispatchTest, ShutdownAnswersBeforeEverything) {
    auto second = makeController("window_2");
    // Calling shutdown twice is allowed. controller_shutdown is answered before tab id validation,
    // as the "bad id" request shows.
    second->shutdown();
    second->shutdown();
    EXPECT_EQ(errorOf(send(*second, "browser.getCapabilities")), "controller_shutdown");
    EXPECT_EQ(errorOf(send(*second, "browser.stop", "bad id")), "controller_shutdown");

    runtime.shutdown();
    // The runtime's shutdown outranks a controller's own, so both controllers now answer
    // runtime_shutdown.
    EXPECT_EQ(errorOf(send("browser.getCapabilities")), "runtime_shutdown");
    EXPECT_EQ(errorOf(send(*second, "browser.getCapabilities")), "runtime_shutdown");
}

TEST_F(ControllerDispatchTest, CapabilitiesTellWhetherTheRuntimeRuns) {
    Json ready = send("browser.getCapabilities");
    // With a running runtime the payload is fixed: available, ready, no repair support, the fake
    // engine's version and a null errorCode.
    EXPECT_EQ(ready, (Json{{"ok", true},
                           {"data",
                            {{"platform", "linux"},
                             {"available", true},
                             {"runtimeStatus", "ready"},
                             {"repairSupported", false},
                             {"runtimeVersion", "FakeEngine 1.0"},
                             {"errorCode", nullptr}}}}));
    EXPECT_EQ(send("browser.repairRuntime"), (Json{{"ok", true}}));

    FakeBrowserEngine missing;
    missing.loadSucceeds = false;
    BrowserRuntime failed(missing, loop, profilesRoot());
    failed.start();
    // This controller is given a null event callback, and it is accepted.
    PelloraBrowserNativeController unavailable(ControllerImpl::Environment{failed, workspace}, host,
                                               profilesRoot().string(), "window_3", nullptr);
    Json data = send(unavailable, "browser.getCapabilities")["data"];
    EXPECT_EQ(data["available"], false);
    EXPECT_EQ(data["runtimeStatus"], "not_installed");
    EXPECT_EQ(data["errorCode"], "cef_framework_unavailable");
    // A failed framework load reports not_installed with the start error code, and a repair
    // request then asks for a desktop reinstall.
    EXPECT_EQ(errorOf(send(unavailable, "browser.repairRuntime")), "reinstall_desktop_required");
}

TEST_F(ControllerDispatchTest, ArgumentErrorsOfTabCommands) {
    // Created but never mounted, so this tab has no browser.
    const std::string unmounted = createTab("https://example.com/");
    const std::string tabId = openTab();
    struct Row {
        const char* command;
        Json args;
        const char* expected;
        bool withBrowser;
    } rows[] = {
        {"browser.navigate", Json::object(), "invalid_url", true},
        {"browser.navigate", Json{{"url", 5}}, "invalid_url", true},
        {"browser.navigate", Json{{"url", "ftp://example.com/"}}, "invalid_url", true},
        {"browser.navigate", Json{{"url", "https:///path"}}, "invalid_url", true},
        {"browser.navigate", Json{{"url", "file:///etc/passwd"}}, "invalid_url", true},
        {"browser.navigate", Json{{"url", "javascript:alert(1)"}}, "invalid_url", true},
        {"browser.navigate", Json{{"url", "https://exa mple.com/"}}, "invalid_url", true},
        {"browser.navigate", Json{{"url", "about:blank"}}, "ok", true},
        {"browser.navigate", Json{{"url", "HTTPS://example.com/x"}}, "ok", true},
        {"browser.openExternal", Json{{"url", "mailto:a@b.c"}}, "invalid_url", true},
        {"browser.openExternal", Json{{"url", Json::array()}}, "invalid_url", true},
        {"browser.setZoom", Json{{"level", 5}}, "ok", true},
        {"browser.setZoom", Json{{"level", -5}}, "ok", true},
        {"browser.setZoom", Json{{"level", 5.01}}, "invalid_zoom", true},
        {"browser.setZoom", Json{{"level", -7}}, "invalid_zoom", true},
        {"browser.setZoom", Json{{"level", "3"}}, "ok", true},   // not a number: level 0
        {"browser.setZoom", Json{{"level", 1}}, "browser_not_ready", false},
        {"browser.find", Json{{"query", "x"}}, "browser_not_ready", false},
        {"browser.print", Json::object(), "browser_not_ready", false},
        {"browser.goBack", Json::object(), "ok", false},
        {"browser.goForward", Json::object(), "ok", false},
        {"browser.stop", Json::object(), "ok", false},
    };
    // Navigate accepts only URLs that pass the URL rule, uppercase scheme included, and zoom
    // accepts -5 through 5 inclusive. setZoom, find and print need a browser, while goBack,
    // goForward and stop answer ok without one.
    for (const auto& row : rows)
        EXPECT_EQ(errorOf(send(row.command, row.withBrowser ? tabId : unmounted, row.args)), row.expected)
            << row.command << " " << row.args.dump();
}

TEST_F(ControllerDispatchTest, ZoomRejectsNonFiniteLevels) {
    const std::string tabId = openTab();
    // NaN and infinity reach the controller from the bridge as doubles in the request.
    for (double level : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Json args = Json::object();
        // Assigning a double directly keeps NaN and infinity in the request, which a JSON literal
        // could not express.
        args["level"] = level;
        EXPECT_EQ(errorOf(send("browser.setZoom", tabId, args)), "invalid_zoom");
    }
    // A valid level is echoed back as a double and applied to the browser.
    EXPECT_EQ(send("browser.setZoom", tabId, Json{{"level", 5}}), (Json{{"ok", true}, {"data", {{"level", 5.0}}}}));
    EXPECT_EQ(browserOf(tabId).zoom, 5);
}

}  // namespace
