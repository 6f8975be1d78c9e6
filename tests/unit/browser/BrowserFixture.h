// A window's native browser over the fake engine in virtual time: a started runtime, a
// surface host, a controller whose events are recorded, and a temporary profiles root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Sha256.h"
#include "base/VirtualEventLoop.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "fakes/FakeBrowserEngine.h"
#include "integration/platform/TempHome.h"

namespace pellora::testing {

// Each test gets a fresh virtual loop, a temporary profile root, a fake engine and a started
// runtime. It also gets one controller for "window_1" that appends every event it emits to
// `events`.
class BrowserTest : public ::testing::Test {
protected:
    BrowserTest() {
        // Routes the engine's message-loop pumping into the virtual loop, so waits that pump the
        // engine, such as shutdown polling, move virtual time instead of sleeping. This runs in
        // the constructor body, after every member, the controller included, has been built.
        engine.onRunMessageLoop = [this](Duration slice) { loop.advance(slice); };
        runtime.start();
    }

    // Every controller shares the fixture's runtime, workspace, surface host and profile root;
    // only the window id differs, so several windows can be tested against one runtime.
    std::unique_ptr<PelloraBrowserNativeController> makeController(const std::string& windowID = "window_1") {
        return std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime, workspace}, host, profilesRoot().string(), windowID,
            [this](const Json& event) { events.push_back(event); });
    }

    // An empty tabId or surfaceId is left out of the request rather than sent as an empty string.
    // The controller is expected to answer exactly once and synchronously; a missing answer yields
    // null Json and a failed expectation.
    Json send(PelloraBrowserNativeController& target, const std::string& command, const std::string& tabId = "",
              Json args = Json::object(), const std::string& surfaceId = "") {
        Json request{{"command", command}, {"args", std::move(args)}};
        if (!tabId.empty()) request["tabId"] = tabId;
        if (!surfaceId.empty()) request["surfaceId"] = surfaceId;
        Json answer;
        int answers = 0;
        target.handleRequest(request, [&](const Json& response) {
            answer = response;
            ++answers;
        });
        EXPECT_EQ(answers, 1) << command;
        return answer;
    }
    Json send(const std::string& command, const std::string& tabId = "", Json args = Json::object(),
              const std::string& surfaceId = "") {
        return send(*controller, command, tabId, std::move(args), surfaceId);
    }

    static std::string errorOf(const Json& response) {
        // A response without an "ok" field counts as success. A failure without an "error" string
        // gives the empty string.
        return response.value("ok", true) ? std::string("ok") : response.value("error", std::string());
    }

    std::string createTab(PelloraBrowserNativeController& target, const std::string& url = "about:blank",
                          const std::string& scope = "anonymous") {
        Json answer = send(target, "browser.createTab", "", Json{{"url", url}, {"profileScope", scope}});
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        // Returns an empty id when the response carries no data, so a failed creation also shows
        // up in later lookups.
        return answer.contains("data") ? answer["data"].value("tabId", "") : "";
    }
    std::string createTab(const std::string& url = "about:blank") { return createTab(*controller, url); }

    Json mount(PelloraBrowserNativeController& target, const std::string& tabId, const std::string& surfaceId = "surface_1",
               const std::string& scope = "anonymous") {
        return send(target, "browser.mount", tabId,
                    Json{{"profileScope", scope},
                         {"visible", true},
                         {"bounds", Json{{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}}}},
                    surfaceId);
    }
    Json mount(const std::string& tabId, const std::string& surfaceId = "surface_1") {
        return mount(*controller, tabId, surfaceId);
    }

    // A tab with a created browser on `url`.
    std::string openTab(const std::string& url = "https://example.com/") {
        const std::string tabId = createTab(url);
        mount(tabId);
        // The engine creates the browser only once cookie stores are ready, and finishing creation
        // hands it to the tab. Both steps are needed before browserOf can find a browser.
        engine.makeCookieStoresReady();
        engine.finishCreatingBrowsers();
        return tabId;
    }

    FakeBrowserHost& browserOf(const std::string& tabId) {
        TabRecord* tab = controller->impl()->tab(tabId);
        EXPECT_TRUE(tab && tab->browser);
        // The cast holds only because every browser here comes from FakeBrowserEngine.
        return static_cast<FakeBrowserHost&>(*tab->browser);
    }

    std::filesystem::path profilesRoot() const { return root.path() / "Browser"; }
    std::filesystem::path sessionFile(const std::string& scope = "anonymous") const {
        // Session files live per profile scope, under the SHA-256 hex of the scope name, so
        // "anonymous" maps to one fixed directory.
        return profilesRoot() / sha256Hex(scope) / "Sessions" / "tabs.json";
    }
    Json readSession(const std::string& scope = "anonymous") const {
        std::ifstream in(sessionFile(scope));
        // Exceptions are turned off, so a missing or malformed file gives a discarded value
        // instead of throwing.
        return Json::parse(in, nullptr, false);
    }
    void writeSession(const std::string& text, const std::string& scope = "anonymous") const {
        // Parent directories are created first, since the output stream alone does not create
        // them.
        std::filesystem::create_directories(sessionFile(scope).parent_path());
        std::ofstream(sessionFile(scope)) << text;
    }

    std::vector<Json> eventsOfType(const std::string& type) const {
        std::vector<Json> found;
        for (const auto& event : events)
            if (event.value("type", "") == type) found.push_back(event);
        return found;
    }

    // Declaration order is construction order. The runtime needs the loop, engine and root
    // declared before it, and the controller, built last, needs the runtime, workspace, host and
    // events.
    VirtualEventLoop loop;
    MainLoopScope loopScope{loop};
    TempDir root;
    FakeBrowserEngine engine;
    FakeWorkspace workspace;
    BrowserRuntime runtime{engine, loop, profilesRoot()};
    std::shared_ptr<FakeBrowserSurfaceHost> host = std::make_shared<FakeBrowserSurfaceHost>();
    std::vector<Json> events;
    std::unique_ptr<PelloraBrowserNativeController> controller = makeController();
};

}  // namespace pellora::testing
