// Resizing an Engine window with a mounted native surface against resizing the Engine page
// alone, in the same run and the same window: frames per second while the window steps
// through sizes, where with the surface every step also relays the surface out as the page
// does (browser.updateBounds with new bounds and an occlusion) before the step counts as
// drawn. The surface is measured with an occlusion and without one, which shows what cutting
// the hole (a clip around the tab's drawing and an input shape on its web view) costs.
// Needs a display: run it under xvfb-run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

#include "BenchMain.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr int kSteps = 120;

class Bench {
public:
    Bench() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        GtkWidget* overlay = gtk_overlay_new();
        enginePage_ = webkit_web_view_new();
        const std::string page = "<!doctype html><style>body{margin:0;font:14px sans-serif}</style><h1>Engine</h1><p>" +
                                 std::string(2000, 'x');
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(enginePage_), page.c_str(), nullptr);
        gtk_container_add(GTK_CONTAINER(overlay), enginePage_);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), host_->widget());
        gtk_container_add(GTK_CONTAINER(window_), overlay);
        gtk_widget_show_all(window_);
        iterateUntil([&] { return host_->size().height >= 600; });
        GdkFrameClock* clock = gtk_widget_get_frame_clock(window_);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, int* paints) { ++*paints; }), &paints_);
        g_signal_connect(host_->widget(), "size-allocate", G_CALLBACK(hostResized), this);
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, host_, root_.string(), "bench", [](const Json&) {});
    }
    ~Bench() {
        // The runtime's shutdown runs the loop: a resize heard then, or one still queued, must
        // not reach the controller that is gone.
        g_signal_handlers_disconnect_by_data(host_->widget(), this);
        while (g_idle_remove_by_data(this)) {}
        controller_.reset();
        runtime_.shutdown();
        gtk_widget_destroy(window_);
        std::filesystem::remove_all(root_);
    }

    void run() {
        const double alone = framesPerSecond();
        mountTab();
        const double withSurface = framesPerSecond();
        occluded_ = false;
        const double withoutHole = framesPerSecond();
        std::printf("resize with a mounted surface: %.1f frames/s, Engine page alone: %.1f frames/s, ratio %.2f (target >= 0.9)\n",
                    withSurface, alone, alone > 0 ? withSurface / alone : 0.0);
        std::printf("resize with the surface's occlusion: %.1f frames/s, without: %.1f frames/s, ratio %.2f\n",
                    withSurface, withoutHole, withoutHole > 0 ? withSurface / withoutHole : 0.0);
    }

private:
    // The page's layout: the panel's viewport inset in the window, a menu over its corner.
    Json layoutFor(int width, int height) const {
        const Json bounds{{"x", 20}, {"y", 60}, {"width", width - 40}, {"height", height - 80}};
        const Json menu{{"x", width - 220}, {"y", 60}, {"width", 200}, {"height", 150}};
        return Json{{"bounds", bounds}, {"occlusions", occluded_ ? Json::array({menu}) : Json::array()}};
    }

    void send(const std::string& command, Json args) {
        controller_->handleRequest(
            {{"command", command}, {"tabId", tabId_}, {"surfaceId", "surface_bench"}, {"args", std::move(args)}},
            [](const Json&) {});
    }

    void mountTab() {
        Json answer;
        controller_->handleRequest({{"command", "browser.createTab"}, {"args", {{"url", "about:blank"}}}},
                                   [&](const Json& response) { answer = response; });
        tabId_ = answer["data"]["tabId"];
        const Size size = host_->size();
        Json args = layoutFor(static_cast<int>(size.width), static_cast<int>(size.height));
        args["visible"] = true;
        send("browser.mount", std::move(args));
        iterateUntil([&] { return controller_->impl()->tab(tabId_)->browser != nullptr; });
        mounted_ = true;
    }

    // The page hears the resize and sends its new layout, as the reference Engine's panel does.
    static void hostResized(GtkWidget*, GdkRectangle*, Bench* self) {
        if (!self->mounted_) return;
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer data) -> gboolean {
            auto* self = static_cast<Bench*>(data);
            const Size size = self->host_->size();
            self->send("browser.updateBounds", self->layoutFor(static_cast<int>(size.width), static_cast<int>(size.height)));
            return G_SOURCE_REMOVE;
        }, self, nullptr);
    }

    // Each step resizes the window and waits until the new size is laid out (the surface
    // too, when mounted) and a frame is drawn.
    double framesPerSecond() {
        const auto started = Clock::now();
        for (int step = 0; step < kSteps; ++step) {
            const int width = 700 + (step % 20) * 10, height = 520 + (step % 12) * 10;
            const int paintsBefore = paints_;
            gtk_window_resize(GTK_WINDOW(window_), width, height);
            iterateUntil([&] {
                if (host_->size() != Size{double(width), double(height)} || paints_ <= paintsBefore) return false;
                if (!mounted_) return true;
                return controller_->impl()->tab(tabId_)->frame.width == width - 40;
            });
        }
        return kSteps / std::chrono::duration<double>(Clock::now() - started).count();
    }

    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    WebKitBrowserEngine engine_;
    // Session files written as the application writes them.
    BrowserRuntime runtime_{engine_, loop_, root_, BackgroundFileWriter::atomicFiles(0600)};
    GioWorkspace workspace_;
    GtkWidget* window_ = nullptr;
    GtkWidget* enginePage_ = nullptr;
    std::shared_ptr<GtkBrowserSurfaceHost> host_ = std::make_shared<GtkBrowserSurfaceHost>();
    std::unique_ptr<PelloraBrowserNativeController> controller_;
    std::string tabId_;
    bool mounted_ = false;
    bool occluded_ = true;
    int paints_ = 0;
};

}  // namespace

int main() {
    return runOnDisplay("SurfaceResizeBench", [] {
        Bench().run();
        return 0;
    });
}
