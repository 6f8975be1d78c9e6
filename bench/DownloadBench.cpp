// A 200 MiB download through a tab to disk, against curl fetching the same loopback URL to
// disk (median of alternating runs), and the longest main-loop stall while the tab's
// download runs. A bare WebKitGTK view in a window of the same size downloads the same URL in
// the same runs: it shows which part of the gap is the engine's own network path and which
// is ours, and how long the main loop stalls under the same load without anything of ours.
// Needs a display: run it under xvfb-run.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "MainLoopStall.h"
#include "PageServer.h"
#include "TabWindow.h"
#include "base/EventLoop.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/SaveFileChooser.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

// 200u << 20 = 209,715,200 bytes. This is both the size of the served body and the exact file size
// each download must reach.
constexpr std::size_t kBytes = 200u << 20;
// With three runs, median() returns the middle of the sorted values, index 1.
constexpr int kRuns = 3;

// Saves every download as the file `path`, as if the person chose it.
class FixedSaveChooser final : public SaveFileChooser {
public:
    explicit FixedSaveChooser(std::filesystem::path path) : path_(std::move(path)) {}
    // The suggested name is ignored. The completion is posted to the main loop instead of called
    // inline, so the caller always gets its answer asynchronously.
    void chooseSavePath(const std::string&, Completion completion) override {
        EventLoop::main().post([completion = std::move(completion), path = path_.string()] { completion(path); });
    }

private:
    std::filesystem::path path_;
};

// A bare WebKitGTK view on an ephemeral context of its own, shown in a window of the tab's
// size, that saves every response it is given as a download at `destination`: the same
// navigation, download and window traffic as the tab, without anything of ours.
struct BareDownloadView {
    BareDownloadView() {
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) -> gboolean {
                             // Only response decisions become downloads. Navigation and new-window
                             // decisions return FALSE and keep WebKit's default handling.
                             if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                             webkit_policy_decision_download(decision);
                             return TRUE;
                         }),
                         nullptr);
        // Each new download on this context gets its own destination and finish handlers.
        g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), this);
        // The bare window is given an 800×600 default size.
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
    }
    ~BareDownloadView() {
        gtk_widget_destroy(window);
        g_object_unref(context);
        g_free(destination);
    }
    // Copies are deleted because the signal handlers hold the this pointer.
    BareDownloadView(const BareDownloadView&) = delete;
    BareDownloadView& operator=(const BareDownloadView&) = delete;

    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, BareDownloadView* self) {
        g_signal_connect(download, "decide-destination",
                         G_CALLBACK(+[](WebKitDownload* download, gchar*, BareDownloadView* self) -> gboolean {
                             // The destination is the file: URI set before each load, and
                             // returning TRUE stops any other handler from choosing one.
                             webkit_download_set_destination(download, self->destination);
                             return TRUE;
                         }),
                         self);
        g_signal_connect(download, "finished",
                         G_CALLBACK(+[](WebKitDownload*, BareDownloadView* self) { self->ended = true; }), self);
    }

    // These members are initialised in declaration order before the constructor body runs: the
    // context first, then the view on that context, then the window.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gchar* destination = nullptr;  // a file: URI
    bool ended = false;
};

class Bench {
public:
    // The tab's download state arrives only through the controller's events. The callback ignores
    // everything but download updates.
    Bench() {
        std::filesystem::create_directories(root_);
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, window_.host(), (root_ / "profiles").string(), "bench",
            [this](const Json& event) {
                if (event.value("type", "") != "browser.downloadUpdated") return;
                const std::string state = event["data"].value("state", "");
                // Any state other than in_progress is stored as the outcome, so a failure also
                // ends the wait, and downloadInTab's check compares the outcome with "complete".
                if (state != "in_progress") ended_ = state;
            });
        // A blank tab is opened once and reused for every run; each run navigates it to the
        // download URL.
        tabId_ = TabWindow::openTab(*controller_, "about:blank", [](const TabRecord& tab) { return !tab.loading; });
    }
    ~Bench() {
        controller_.reset();
        runtime_.shutdown();
        std::filesystem::remove_all(root_);
    }

    void run() {
        std::vector<double> tab, curl, bare;
        double stall = 0, bareStall = 0;
        // Each run goes tab, curl, bare in turn. runStall is reassigned by both downloads, and
        // each side keeps the largest stall over all runs.
        for (int i = 0; i < kRuns; ++i) {
            double runStall = 0;
            tab.push_back(downloadInTab(runStall));
            stall = std::max(stall, runStall);
            curl.push_back(downloadWithCurl());
            bare.push_back(downloadInBareWebKit(runStall));
            bareStall = std::max(bareStall, runStall);
        }
        const double tabMedian = median(tab), curlMedian = median(curl), bareMedian = median(bare);
        std::printf("200 MiB to disk: tab %.2f s, curl %.2f s, ratio %.2f (target <= 1.1)\n", tabMedian, curlMedian,
                    tabMedian / curlMedian);
        std::printf("  bare WebKitGTK download %.2f s: ratio tab / bare %.2f, bare / curl %.2f\n", bareMedian,
                    tabMedian / bareMedian, bareMedian / curlMedian);
        std::printf("longest main-loop stall during the tab's downloads: %.1f ms (target < 16 ms); "
                    "during the bare downloads: %.1f ms\n",
                    stall, bareStall);
    }

private:
    // Navigating to the served file makes the tab save it through FixedSaveChooser at target_. Any
    // previous file and outcome are cleared first so this run's result stands alone.
    double downloadInTab(double& stall) {
        std::filesystem::remove(target_);
        ended_.reset();
        const auto started = Clock::now();
        controller_->handleRequest({{"command", "browser.navigate"}, {"tabId", tabId_}, {"args", {{"url", server_.url()}}}},
                                   [](const Json&) {});
        // The stall figure is what largestTickGapMs returns while it runs until the download ends
        // or two minutes pass.
        stall = largestTickGapMs([&] { return !ended_ && Clock::now() - started < std::chrono::minutes(2); });
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // A wrong outcome or size is only reported; the time is still returned and counted in the
        // median.
        if (ended_ != "complete" || std::filesystem::file_size(target_) != kBytes)
            std::fprintf(stderr, "the tab's download ended %s\n", ended_.value_or("never").c_str());
        return seconds;
    }

    double downloadInBareWebKit(double& stall) {
        const std::filesystem::path file = root_ / "bare.bin";
        std::filesystem::remove(file);
        bare_.ended = false;
        g_free(bare_.destination);
        // The previous URI is freed and the view is given a fresh file: URI for this run's file.
        bare_.destination = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        const auto started = Clock::now();
        webkit_web_view_load_uri(bare_.view, server_.url().c_str());
        stall = largestTickGapMs([&] { return !bare_.ended && Clock::now() - started < std::chrono::minutes(2); });
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (!std::filesystem::exists(file) || std::filesystem::file_size(file) != kBytes)
            std::fprintf(stderr, "the bare download did not complete\n");
        return seconds;
    }

    double downloadWithCurl() {
        const std::string file = (root_ / "curl.bin").string();
        std::filesystem::remove(file);
        // Both the path and the URL are single-quoted for the shell; -s silences curl's progress
        // output.
        const std::string command = "curl -s -o '" + file + "' '" + server_.url() + "'";
        const auto started = Clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // A nonzero status is reported, but the time is still counted.
        if (status != 0) std::fprintf(stderr, "curl failed (%d)\n", status);
        return seconds;
    }

    // The server is the first member, so it is ready before anything uses its URL. It serves 200
    // MiB of 'x' as application/octet-stream.
    PageServer server_{std::string(kBytes, 'x'), "application/octet-stream"};
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    std::filesystem::path target_ = root_ / "download.bin";
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    // target_ is declared before engine_, so the chooser is built with an initialised path. Every
    // tab download lands there.
    WebKitBrowserEngine engine_{WebKitBrowserEngine::standardProcessDirectory(), BubblewrapProbe::kStandardProgram,
                                std::make_shared<FixedSaveChooser>(target_)};
    // Session files written as the application writes them.
    BrowserRuntime runtime_{engine_, loop_, root_ / "profiles", BackgroundFileWriter::atomicFiles(0600)};
    GioWorkspace workspace_;
    TabWindow window_;
    std::unique_ptr<PelloraBrowserNativeController> controller_;
    std::string tabId_;
    std::optional<std::string> ended_;
    // The bare view is the last member, so it is destroyed first, before the runtime and server it
    // shares the loop with.
    BareDownloadView bare_;
};

}  // namespace

int main() {
    return runOnDisplay("DownloadBench", [] {
        Bench().run();
        return 0;
    });
}
