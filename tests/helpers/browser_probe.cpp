// A stand-in for the application's native browser in a process of its own, so tests can
// restart it or kill it: starts the runtime on real WebKitGTK in a window, opens or
// restores one tab, and reports on stdout.
//
//   browser_probe PROFILES_ROOT SCOPE open URL        create a tab on URL, wait until it loaded
//                                                     (with its title),
//                                                     print "loaded TAB_ID", then wait to be killed
//   browser_probe PROFILES_ROOT SCOPE restore TAB_ID  mount the tab, print "restored " + its
//                                                     navigation state; reload it, print
//                                                     "loaded TAB_ID" and shut down in order
//   browser_probe PROFILES_ROOT SCOPE visit URL       like open, but shut down in order after
//                                                     the load and exit 0
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "base/Json.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Json call(PelloraBrowserNativeController& controller, Json request) {
    Json answer;
    controller.handleRequest(request, [&](const Json& response) { answer = response; });
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || !gtk_init_check(nullptr, nullptr)) return 2;
    const std::string root = argv[1], scope = argv[2], mode = argv[3], target = argv[4];
    GLibEventLoop loop;
    MainLoopScope loopScope(loop);
    WebKitBrowserEngine engine;
    BrowserRuntime runtime(engine, loop, root);
    if (!runtime.start()) return 3;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    auto host = std::make_shared<GtkBrowserSurfaceHost>();
    gtk_container_add(GTK_CONTAINER(window), host->widget());
    gtk_widget_show_all(window);
    while (host->size().height < 600) g_main_context_iteration(nullptr, TRUE);

    GioWorkspace workspace;
    GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);
    std::string tabId = mode == "restore" ? target : "";
    std::string awaitedUrl;
    bool browserReady = false;
    bool reported = false;
    auto controller = std::make_unique<PelloraBrowserNativeController>(
        ControllerImpl::Environment{runtime, workspace}, host, root, "probe_window", [&](const Json& event) {
            const Json data = event.value("data", Json::object());
            if (event.value("type", "") == "browser.ready") browserReady = true;
            if (reported || !browserReady || event.value("type", "") != "browser.navigationChanged" || data.value("loading", true) ||
                data.value("url", "") != awaitedUrl || data.value("title", "").empty())
                return;
            reported = true;
            say("loaded " + tabId);
            if (mode != "open") g_main_loop_quit(mainLoop);
        });

    if (mode != "restore") {
        Json created = call(*controller, {{"command", "browser.createTab"},
                                          {"args", {{"profileScope", scope}, {"url", target}}}});
        tabId = created["data"].value("tabId", "");
        awaitedUrl = target;
    }
    Json mounted = call(*controller, {{"command", "browser.mount"},
                                      {"tabId", tabId},
                                      {"surfaceId", "probe_surface"},
                                      {"args",
                                       {{"profileScope", scope},
                                        {"visible", true},
                                        {"bounds", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}}}}});
    if (mode == "restore") {
        const Json navigation = mounted["data"]["navigation"];
        say("restored " + navigation.dump());
        awaitedUrl = navigation.value("url", "");
        call(*controller, {{"command", "browser.reload"}, {"tabId", tabId}});
    }
    g_main_loop_run(mainLoop);
    controller.reset();
    gtk_widget_destroy(window);
    runtime.shutdown();
    g_main_loop_unref(mainLoop);
    return 0;
}
