// Session saves under a page that renames itself 100 times a second, in a real tab with the
// application's writers: how often the session file is written, against how often the title
// changed (the baseline a naive save-per-change would write at), and the longest main-loop
// stall meanwhile, against the same page in a bare WebKitGTK view. Needs a display: run it
// under xvfb-run.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "MainLoopStall.h"
#include "PageServer.h"
#include "TabWindow.h"
#include "base/Files.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr auto kWindow = std::chrono::seconds(10);
constexpr const char* kPage =
    "<!doctype html><title>0</title><p>renaming<script>"
    "let n = 0; setInterval(() => { document.title = String(++n); }, 10);</script>";

class Bench {
public:
    // The runtime is started before the controller is built on it, and the controller's event
    // callback counts each navigation-changed report as one title change.
    Bench() {
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, window_.host(), root_.string(), "bench",
            [this](const Json& event) {
                if (event.value("type", "") == "browser.navigationChanged") ++titleReports_;
            });
    }
    // The controller goes before the runtime shuts down, and the directory is removed only after
    // the writers have stopped.
    ~Bench() {
        controller_.reset();
        runtime_.shutdown();
        std::filesystem::remove_all(root_);
    }

    void run() {
        const std::string tabId = openTab();
        // The baselines are taken after the tab has loaded, so the load's own writes and reports
        // stay out of both rates.
        const int writesBefore = writes_->load(), reportsBefore = titleReports_;
        const auto end = Clock::now() + kWindow;
        // Runs the main loop for the whole window and keeps the longest gap between its ticks, in
        // milliseconds.
        const double tabStall = largestTickGapMs([&] { return Clock::now() < end; });
        const double seconds = std::chrono::duration<double>(kWindow).count();
        // For example, 15 writes in the 10-second window give 1.5 a second; the same division
        // turns 1000 reports into 100 changes a second.
        const double writesPerSecond = (writes_->load() - writesBefore) / seconds;
        const double changesPerSecond = (titleReports_ - reportsBefore) / seconds;
        // The tab is closed first, so its renaming page no longer loads the main loop while the
        // bare view is measured.
        controller_->handleRequest({{"command", "browser.closeTab"}, {"tabId", tabId}}, [](const Json&) {});

        const double bareStall = bareViewStall();
        std::printf("session file writes: %.1f a second while the title changed %.1f times a second (target <= 2)\n",
                    writesPerSecond, changesPerSecond);
        std::printf("longest main-loop stall: tab %.1f ms, bare view %.1f ms (target <= 16 ms)\n", tabStall, bareStall);
    }

private:
    std::string openTab() {
        return TabWindow::openTab(*controller_, server_.url(), [](const TabRecord& tab) {
            // Waits until the load is done and the title has moved past "0", which shows the
            // renaming script is running.
            return !tab.loading && tab.title != "0" && !tab.title.empty();
        });
    }

    double bareViewStall() {
        // An ephemeral context keeps the bare view away from the application's data under the
        // root.
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        GtkWidget* view = webkit_web_view_new_with_context(context);
        // The view goes into the same host widget, so both measurements share one window.
        gtk_fixed_put(GTK_FIXED(window_.host()->widget()), view, 0, 0);
        gtk_widget_set_size_request(view, 800, 600);
        gtk_widget_show(view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), server_.url().c_str());
        iterateUntil([&] {
            const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
            // The title is null until the page gives one, and stays "0" until the script has
            // renamed it once.
            return title && std::string(title) != "0";
        });
        const auto end = Clock::now() + kWindow;
        const double stall = largestTickGapMs([&] { return Clock::now() < end; });
        gtk_widget_destroy(view);
        g_object_unref(context);
        return stall;
    }

    PageServer server_{kPage};
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    // Shared with each writer's callback, which may count from another thread while the main
    // thread reads the count.
    std::shared_ptr<std::atomic<int>> writes_ = std::make_shared<std::atomic<int>>(0);
    int titleReports_ = 0;
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    WebKitBrowserEngine engine_;
    // The application's writers, counting what they write.
    BrowserRuntime runtime_{engine_, loop_, root_, [writes = writes_](const std::filesystem::path& path) {
                                // Each write is counted before it is attempted, so a failed write
                                // still counts.
                                return std::make_unique<BackgroundFileWriter>([path, writes](const std::string& contents) {
                                    ++*writes;
                                    return writeFileAtomically(path, contents, 0600);
                                });
                            }};
    GioWorkspace workspace_;
    TabWindow window_;
    std::unique_ptr<PelloraBrowserNativeController> controller_;
};

}  // namespace

int main() {
    return runOnDisplay("SessionSaveBench", [] {
        // The bench is built, run and destroyed inside the display session.
        Bench().run();
        return 0;
    });
}
