// The native browser against bare WebKitGTK views, in the same run and the same window:
// (1) creating a tab and loading a small loopback page in it, against creating a bare
// WebKitWebView and loading the same page (median of alternating runs); (2) the CPU used
// while idle with three tabs open, against three bare views (this process and WebKit's
// processes, over the same idle time). Needs a display: run it under xvfb-run.
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "PageServer.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr int kRuns = 15;
constexpr auto kIdleWindow = std::chrono::seconds(10);
// Freshly loaded pages keep busy for a moment (first timers, a collection); the window
// starts once that has passed.
constexpr auto kSettle = std::chrono::seconds(3);
// Below this much CPU over the window (0.1% of a core) both sides are idle in any sense
// that matters, and their ratio is noise.
constexpr double kNegligibleIdleCpu = 0.010;

void iterateFor(std::chrono::milliseconds duration) {
    bool due = false;
    g_timeout_add(static_cast<guint>(duration.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &due);
    while (!due) g_main_context_iteration(nullptr, TRUE);
}

// CPU time used so far, in nanoseconds, by this process and by each process below it
// (WebKit's), by pid. A process's CPU clock counts all its threads, those that have ended
// too, to the nanosecond; the tick counts in /proc/<pid>/stat are far too coarse for the
// little that idle views use.
std::map<int, std::int64_t> treeCpuTimes() {
    std::map<int, int> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent) parents[std::stoi(name)] = parent;
    }
    std::map<int, std::int64_t> times;
    for (const auto& [pid, parent] : parents) {
        bool ours = false;
        for (int at = pid; at > 1 && !ours; at = parents.count(at) ? parents[at] : 0) ours = at == getpid();
        clockid_t clock;
        timespec spent{};
        if (ours && clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &spent) == 0)
            times[pid] = std::int64_t{spent.tv_sec} * 1'000'000'000 + spent.tv_nsec;
    }
    return times;
}

double percentOfCore(double cpuSeconds) {
    return cpuSeconds / std::chrono::duration<double>(kIdleWindow).count() * 100;
}

// CPU seconds the tree used while the main loop ran idle for the window. A process that
// started meanwhile counts whole; one that ended meanwhile is missed (none should).
double idleCpu() {
    const auto before = treeCpuTimes();
    iterateFor(kIdleWindow);
    std::int64_t spent = 0;
    for (const auto& [pid, nanoseconds] : treeCpuTimes())
        spent += nanoseconds - (before.count(pid) ? before.at(pid) : 0);
    return static_cast<double>(spent) / 1e9;
}

class Bench {
public:
    Bench() {
        url_ = server_.url();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_container_add(GTK_CONTAINER(window_), host_->widget());
        gtk_widget_show_all(window_);
        iterateUntil([&] { return host_->size().height >= 600; });
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, host_, root_.string(), "bench", [](const Json&) {});
        bareContext_ = webkit_web_context_new_ephemeral();
    }
    ~Bench() {
        controller_.reset();
        runtime_.shutdown();
        g_object_unref(bareContext_);
        gtk_widget_destroy(window_);
        std::filesystem::remove_all(root_);
    }

    std::string openTab() {
        Json answer;
        controller_->handleRequest({{"command", "browser.createTab"}, {"args", {{"url", url_}}}},
                                   [&](const Json& response) { answer = response; });
        const std::string tabId = answer["data"]["tabId"];
        controller_->handleRequest({{"command", "browser.mount"},
                                    {"tabId", tabId},
                                    {"surfaceId", "s_" + tabId},
                                    {"args",
                                     {{"visible", true},
                                      {"bounds", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}}}}},
                                   [](const Json&) {});
        iterateUntil([&] {
            const TabRecord* tab = controller_->impl()->tab(tabId);
            return tab && tab->browser && !tab->loading && tab->currentUrl == url_;
        });
        return tabId;
    }
    void closeTab(const std::string& tabId) {
        controller_->handleRequest({{"command", "browser.closeTab"}, {"tabId", tabId}}, [](const Json&) {});
        iterateUntil([&] { return !controller_->impl()->tab(tabId); });
    }

    GtkWidget* openBareView() {
        GtkWidget* view = webkit_web_view_new_with_context(bareContext_);
        gtk_fixed_put(GTK_FIXED(host_->widget()), view, 0, 0);
        gtk_widget_set_size_request(view, 800, 600);
        gtk_widget_show(view);
        bool finished = false;
        const gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* done) {
            if (event == WEBKIT_LOAD_FINISHED) *done = true;
        }), &finished);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url_.c_str());
        iterateUntil([&] { return finished; });
        g_signal_handler_disconnect(view, id);
        return view;
    }

    void run() {
        closeTab(openTab());  // the profile's context and processes start once, as in the application
        gtk_widget_destroy(openBareView());
        std::vector<double> tabs, bare;
        for (int i = 0; i < kRuns; ++i) {
            auto started = Clock::now();
            const std::string tabId = openTab();
            tabs.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            closeTab(tabId);
            started = Clock::now();
            GtkWidget* view = openBareView();
            bare.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            gtk_widget_destroy(view);
        }
        const double tabMedian = median(tabs), bareMedian = median(bare);
        std::printf("tab create + load: %.1f ms, bare view: %.1f ms, ratio %.2f (target <= 1.2)\n", tabMedian * 1e3,
                    bareMedian * 1e3, tabMedian / bareMedian);

        std::vector<std::string> open;
        for (int i = 0; i < 3; ++i) open.push_back(openTab());
        iterateFor(kSettle);
        const double tabsIdle = idleCpu();
        for (const auto& tabId : open) closeTab(tabId);
        std::vector<GtkWidget*> views;
        for (int i = 0; i < 3; ++i) views.push_back(openBareView());
        iterateFor(kSettle);
        const double bareIdle = idleCpu();
        for (GtkWidget* view : views) gtk_widget_destroy(view);
        const bool negligible = tabsIdle < kNegligibleIdleCpu && bareIdle < kNegligibleIdleCpu;
        std::printf("idle CPU over %lld s, three tabs: %.1f ms (%.3f%% of a core), three bare views: %.1f ms (%.3f%%), "
                    "ratio %.2f (target <= 1.1%s)\n",
                    static_cast<long long>(kIdleWindow.count()), tabsIdle * 1e3, percentOfCore(tabsIdle),
                    bareIdle * 1e3, percentOfCore(bareIdle), tabsIdle / bareIdle,
                    negligible ? "; both under 10 ms, so the ratio is noise" : "");
    }

private:
    PageServer server_{"<!doctype html><title>Bench</title><p>small page"};
    std::string url_;
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    WebKitBrowserEngine engine_;
    BrowserRuntime runtime_{engine_, loop_, root_};
    GioWorkspace workspace_;
    GtkWidget* window_ = nullptr;
    std::shared_ptr<GtkBrowserSurfaceHost> host_ = std::make_shared<GtkBrowserSurfaceHost>();
    std::unique_ptr<PelloraBrowserNativeController> controller_;
    WebKitWebContext* bareContext_ = nullptr;
};

}  // namespace

int main() {
    return runOnDisplay("NativeBrowserBench", [] {
        Bench().run();
        return 0;
    });
}
