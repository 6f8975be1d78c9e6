// Browser commands from arbitrary bytes, through the whole dispatch: whatever the page
// sends, every request gets exactly one answer of the right shape, and a refused request
// changes no tab.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Json.h"
#include "base/VirtualEventLoop.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "FuzzBrowserWorld.h"

using namespace pellora;
using namespace pellora::fuzz;

namespace {

void runRequest(World& world, const Json& request) {
    // No host view: mount stops at "host_unavailable", so every tab comes from createTab.
    PelloraBrowserNativeController controller(ControllerImpl::Environment{world.runtime, world.workspace},
                                              std::weak_ptr<BrowserSurfaceHost>(), world.root.string(), "fuzz",
                                              [](const Json&) {});
    Json tab;
    controller.handleRequest(Json{{"command", "browser.createTab"}}, [&](const Json& answer) { tab = answer; });
    const std::size_t tabsBefore = controller.impl()->tabs.size();
    int answers = 0;
    Json response;
    controller.handleRequest(request, [&](const Json& answer) {
        ++answers;
        response = answer;
    });
    require(answers == 1);
    require(response.is_object() && response.contains("ok") && response["ok"].is_boolean());
    if (response["ok"]) {
        require(response.size() == 1 || (response.size() == 2 && response.contains("data")));
    } else {
        require(response.size() == 2 && response["error"].is_string() && !response["error"].get<std::string>().empty());
        const std::string error = response["error"];
        // createTab and mount switch profiles before they look at their other arguments.
        const bool switchesProfiles = request.is_object() && request.contains("command") &&
                                      (request["command"] == "browser.createTab" || request["command"] == "browser.mount");
        if (!switchesProfiles && controller.impl()) require(controller.impl()->tabs.size() == tabsBefore);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = currentWorld();
    const Json request = Json::parse(data, data + size, nullptr, false);
    if (request.is_discarded()) return 0;
    runRequest(world, request);
    world.clearProfiles();
    return 0;
}
