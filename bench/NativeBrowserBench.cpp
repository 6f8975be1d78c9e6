// The native browser against bare WebKitGTK views, in the same run and the same window:
// (1) creating a tab and loading a small loopback page in it, against creating a bare
// WebKitWebView and loading the same page (median of alternating runs); (2) the CPU used
// while idle with three tabs open, against three bare views, in alternating windows (this
// process and WebKit's processes, each told apart, over the same idle time), and, apart, what
// both used in the settling time after their pages loaded. Needs a display: run it under
// xvfb-run.
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "PageServer.h"
#include "TabWindow.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr int kRuns = 15;
// Idle CPU is small and noisy: both sides take turns, several times, and their sums compare.
constexpr int kIdleRounds = 3;
constexpr auto kIdleWindow = std::chrono::seconds(5);
// WebKit keeps working for a while after pages load, on both sides alike: the load's own
// tail, then collections and memory clean-ups at about 8 to 20 and 28 to 32 seconds (hidden
// pages give theirs back); measured in windows of 4 seconds, nothing of it came after 32.
// An idle window that overlapped them measured when they fell, not idleness, and its ratio
// swung from 0.1 to 4. The window starts once they are over.
constexpr auto kSettle = std::chrono::seconds(35);
// Below this share of a core both sides are idle in any sense that matters, and their
// ratio is noise.
constexpr double kNegligiblePercentOfCore = 0.1;

void iterateFor(std::chrono::milliseconds duration) {
    bool due = false;
    g_timeout_add(static_cast<guint>(duration.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &due);
    while (!due) g_main_context_iteration(nullptr, TRUE);
}

// This process and every process below it (WebKit's). Listing them reads all of /proc, which
// costs this process more the more processes there are (a sandboxed tab brings three), so it
// is done outside the idle window.
std::vector<int> processTree() {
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
    std::vector<int> tree;
    for (const auto& [pid, parent] : parents) {
        bool ours = false;
        for (int at = pid; at > 1 && !ours; at = parents.count(at) ? parents[at] : 0) ours = at == getpid();
        if (ours) tree.push_back(pid);
    }
    return tree;
}

// CPU time a process has used so far, in nanoseconds; absent once it is gone. A process's CPU
// clock counts all its threads, those that have ended too, to the nanosecond; the tick counts
// in /proc/<pid>/stat are far too coarse for the little that idle views use.
std::optional<std::int64_t> cpuNanoseconds(int pid) {
    clockid_t clock;
    timespec spent{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0) return std::nullopt;
    return std::int64_t{spent.tv_sec} * 1'000'000'000 + spent.tv_nsec;
}

// CPU seconds used while the main loop ran idle, this process apart from WebKit's.
struct IdleSpend {
    double own = 0;
    double webKit = 0;
    double total() const { return own + webKit; }
    IdleSpend& operator+=(const IdleSpend& other) {
        own += other.own;
        webKit += other.webKit;
        return *this;
    }
};

double percentOfCore(double cpuSeconds, std::chrono::seconds over) {
    return cpuSeconds / static_cast<double>(over.count()) * 100;
}

// What the tree used while the main loop ran idle for the time. A process that started
// meanwhile counts whole; one that ended meanwhile is missed (none should).
IdleSpend idleCpu(std::chrono::seconds duration) {
    const std::vector<int> tree = processTree();
    std::map<int, std::int64_t> before;
    for (int pid : tree)
        if (auto spent = cpuNanoseconds(pid)) before[pid] = *spent;
    iterateFor(duration);
    std::map<int, std::int64_t> after;
    for (int pid : tree)
        if (auto spent = cpuNanoseconds(pid)) after[pid] = *spent;
    for (int pid : processTree())
        if (!after.count(pid))
            if (auto spent = cpuNanoseconds(pid)) after[pid] = *spent;
    IdleSpend spent;
    for (const auto& [pid, nanoseconds] : after) {
        const double seconds = static_cast<double>(nanoseconds - (before.count(pid) ? before.at(pid) : 0)) / 1e9;
        (pid == getpid() ? spent.own : spent.webKit) += seconds;
    }
    return spent;
}

// What one side used in the settling time after its pages loaded, and then idle.
struct SideSpend {
    IdleSpend settling;
    IdleSpend idle;
};

class Bench {
public:
    Bench() {
        url_ = server_.url();
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, window_.host(), root_.string(), "bench", [](const Json&) {});
        bareContext_ = webkit_web_context_new_ephemeral();
    }
    ~Bench() {
        controller_.reset();
        runtime_.shutdown();
        g_object_unref(bareContext_);
        std::filesystem::remove_all(root_);
    }

    std::string openTab() {
        return TabWindow::openTab(*controller_, url_, [&](const TabRecord& tab) {
            return !tab.loading && tab.currentUrl == url_;
        });
    }
    SideSpend idleWithTabs() {
        std::vector<std::string> open;
        for (int i = 0; i < 3; ++i) open.push_back(openTab());
        const IdleSpend settling = idleCpu(kSettle);
        const SideSpend spent{settling, idleCpu(kIdleWindow)};
        for (const auto& tabId : open) closeTab(tabId);
        return spent;
    }
    SideSpend idleWithBareViews() {
        // As with the tabs, each view opened is the one shown: the earlier ones are hidden,
        // and WebKit treats the pages of hidden views as it treats those of hidden tabs.
        std::vector<GtkWidget*> views;
        for (int i = 0; i < 3; ++i) {
            if (!views.empty()) gtk_widget_hide(views.back());
            views.push_back(openBareView());
        }
        const IdleSpend settling = idleCpu(kSettle);
        const SideSpend spent{settling, idleCpu(kIdleWindow)};
        for (GtkWidget* view : views) gtk_widget_destroy(view);
        return spent;
    }

    void closeTab(const std::string& tabId) {
        controller_->handleRequest({{"command", "browser.closeTab"}, {"tabId", tabId}}, [](const Json&) {});
        iterateUntil([&] { return !controller_->impl()->tab(tabId); });
    }

    GtkWidget* openBareView() {
        GtkWidget* view = webkit_web_view_new_with_context(bareContext_);
        gtk_fixed_put(GTK_FIXED(window_.host()->widget()), view, 0, 0);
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

        SideSpend tabsSum, bareSum;
        std::vector<double> ratios;
        for (int round = 0; round < kIdleRounds; ++round) {
            const SideSpend tabs = idleWithTabs(), bare = idleWithBareViews();
            tabsSum.settling += tabs.settling;
            tabsSum.idle += tabs.idle;
            bareSum.settling += bare.settling;
            bareSum.idle += bare.idle;
            ratios.push_back(tabs.idle.total() / bare.idle.total());
        }
        const auto idleTime = kIdleWindow * kIdleRounds;
        const IdleSpend &tabsIdle = tabsSum.idle, &bareIdle = bareSum.idle;
        const bool negligible = percentOfCore(tabsIdle.total(), idleTime) < kNegligiblePercentOfCore &&
                                percentOfCore(bareIdle.total(), idleTime) < kNegligiblePercentOfCore;
        std::printf("idle CPU, three tabs against three bare views, %d alternating windows of %lld s each, %lld s after the last load:\n",
                    kIdleRounds, static_cast<long long>(kIdleWindow.count()), static_cast<long long>(kSettle.count()));
        std::printf("  tabs: %.1f ms (%.3f%% of a core; this process %.1f ms, WebKit's %.1f ms)\n", tabsIdle.total() * 1e3,
                    percentOfCore(tabsIdle.total(), idleTime), tabsIdle.own * 1e3, tabsIdle.webKit * 1e3);
        std::printf("  bare views: %.1f ms (%.3f%%; this process %.1f ms, WebKit's %.1f ms)\n", bareIdle.total() * 1e3,
                    percentOfCore(bareIdle.total(), idleTime), bareIdle.own * 1e3, bareIdle.webKit * 1e3);
        std::printf("  ratio of the sums %.2f, per window median %.2f, min %.2f, max %.2f (target <= 1.1%s)\n",
                    tabsIdle.total() / bareIdle.total(), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()),
                    negligible ? "; both under 0.1% of a core, so the ratio is noise" : "");
        const IdleSpend &tabsSettling = tabsSum.settling, &bareSettling = bareSum.settling;
        std::printf("  the %lld s before, settling after the loads: tabs %.1f ms (WebKit's %.1f ms), bare views %.1f ms "
                    "(WebKit's %.1f ms), ratio %.2f\n",
                    static_cast<long long>(kSettle.count()), tabsSettling.total() * 1e3, tabsSettling.webKit * 1e3,
                    bareSettling.total() * 1e3, bareSettling.webKit * 1e3, tabsSettling.total() / bareSettling.total());
    }

private:
    PageServer server_{"<!doctype html><title>Bench</title><p>small page"};
    std::string url_;
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    WebKitBrowserEngine engine_;
    // Session files written as the application writes them.
    BrowserRuntime runtime_{engine_, loop_, root_, BackgroundFileWriter::atomicFiles(0600)};
    GioWorkspace workspace_;
    TabWindow window_;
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
