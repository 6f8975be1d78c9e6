// A window's native browser on real WebKitGTK: a toplevel whose content is a stand-in for
// the Engine page (a painted area that counts its clicks) with the surface host laid over
// it as the Engine window lays it, a started runtime and a controller whose events are
// recorded, a loopback server for the pages, and a save dialog that saves downloads in the
// temporary directory.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserRuntime.h"
#include "AnsweringSaveFileChooser.h"
#include "browser/PelloraBrowserNativeController.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

namespace pellora::testing {

inline std::string page(const std::string& title, const std::string& body = "") {
    return "<!doctype html><title>" + title + "</title>" + (body.empty() ? "<p>" + title : body);
}

inline Json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Json::parse(in, nullptr, false);
}

class NativeBrowserFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        saveChooser->directory = root.path();
        host = std::make_shared<GtkBrowserSurfaceHost>();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        GtkWidget* overlay = gtk_overlay_new();
        enginePage = gtk_event_box_new();
        gtk_widget_add_events(enginePage, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(enginePage, "draw", G_CALLBACK(paintEnginePage), nullptr);
        g_signal_connect(enginePage, "button-press-event", G_CALLBACK(countEngineClick), &engineClicks);
        gtk_container_add(GTK_CONTAINER(overlay), enginePage);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), host->widget());
        gtk_container_add(GTK_CONTAINER(window), overlay);
        gtk_widget_show_all(window);
        ASSERT_TRUE(iterateUntil([&] { return host->size().height >= 600; }));
        ASSERT_TRUE(runtime.start());
        controller = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime, workspace}, host, root.path().string(), "window_1",
            [this](const Json& event) { events.push_back(event); });
    }
    void TearDown() override {
        controller.reset();
        if (runtime.initialized()) runtime.shutdown();
        if (window) gtk_widget_destroy(window);
    }

    Json send(const std::string& command, const std::string& tabId, Json args = Json::object()) {
        Json request{{"command", command}, {"tabId", tabId}, {"surfaceId", "surface_1"}, {"args", std::move(args)}};
        Json answer;
        controller->handleRequest(request, [&](const Json& response) { answer = response; });
        return answer;
    }

    // The tab's state once the page at `url` finished loading.
    bool loadedAt(const std::string& tabId, const std::string& url) {
        return iterateUntil([&] {
            const TabRecord* tab = controller->impl()->tab(tabId);
            return tab && tab->browser && !tab->loading && tab->currentUrl == url;
        });
    }

    // A tab created on `url` and mounted at `args` (bounds, occlusions), once loaded.
    std::string openTab(const std::string& url, Json args) {
        Json created = send("browser.createTab", "", {{"url", url}});
        const std::string tabId = created["data"]["tabId"];
        args["visible"] = true;
        EXPECT_EQ(send("browser.mount", tabId, std::move(args))["ok"], true);
        EXPECT_TRUE(loadedAt(tabId, url));
        return tabId;
    }

    std::vector<Json> eventsOfType(const std::string& type) const {
        std::vector<Json> found;
        for (const auto& event : events)
            if (event.value("type", "") == type) found.push_back(event);
        return found;
    }

    // The stand-in Engine page is pure red.
    static gboolean paintEnginePage(GtkWidget*, cairo_t* cairo, gpointer) {
        cairo_set_source_rgb(cairo, 1, 0, 0);
        cairo_paint(cairo);
        return FALSE;
    }
    static gboolean countEngineClick(GtkWidget*, GdkEventButton*, int* clicks) {
        ++*clicks;
        return TRUE;
    }

    GLibEventLoop loop;
    MainLoopScope loopScope{loop};
    TempDir root;
    std::shared_ptr<AnsweringSaveFileChooser> saveChooser = std::make_shared<AnsweringSaveFileChooser>();
    WebKitBrowserEngine engine{WebKitBrowserEngine::standardProcessDirectory(), BubblewrapProbe::kStandardProgram,
                               saveChooser};
    BrowserRuntime runtime{engine, loop, root.path()};
    GioWorkspace workspace;
    GtkWidget* window = nullptr;
    GtkWidget* enginePage = nullptr;
    int engineClicks = 0;
    std::shared_ptr<GtkBrowserSurfaceHost> host;
    std::vector<Json> events;
    std::unique_ptr<PelloraBrowserNativeController> controller;
    ScriptedHttpServer server;
};

}  // namespace pellora::testing
