// A folder pick of 20,000 files as an Engine window delivers it: the folder read and the
// document written on a worker, each part handed to the page of a web view built like an
// Engine window's as soon as it is written, against
// `find -type f -printf '%s %T@ %P\n'` listing the same folder (median of alternating runs);
// and the longest main-loop stall while the pick is built and delivered. Needs a display:
// run it under xvfb-run.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "MainLoopStall.h"
#include "RoundTrips.h"
#include "base/Task.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/gtk/GtkView.h"
#include "platform/linux/webkit/WebKitWebViewFactory.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "windows/FolderPick.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

// 200 folders of 100 small files, plus hidden files and a hidden folder the pick skips.
void fillFolder(const std::filesystem::path& root) {
    for (int folder = 0; folder < kFolders; ++folder) {
        const auto directory = root / ("folder " + std::to_string(folder));
        std::filesystem::create_directories(directory);
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(directory / ("file-" + std::to_string(file) + ".txt")) << "contents " << file << '\n';
        std::ofstream(directory / ".hidden") << "skipped\n";
    }
    std::filesystem::create_directories(root / ".git");
    std::ofstream(root / ".git" / "HEAD") << "skipped\n";
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class Bench {
public:
    Bench() {
        fillFolder(folder_);
        GtkWidget* widget = dynamic_cast<GtkView&>(*view_).widget();
        gtk_container_add(GTK_CONTAINER(window_), widget);
        gtk_widget_show_all(window_);
        view_->loadHTMLString("<!doctype html><title>pick</title>", "http://localhost/");
        iterateUntil([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(widget)); });
    }
    ~Bench() {
        gtk_widget_destroy(window_);
        std::filesystem::remove_all(root_);
    }

    void run() {
        std::vector<double> picks, finds;
        double stall = 0;
        std::size_t entries = 0;
        // A warm-up pick, left out: the first script result a process receives makes
        // WebKit create its JavaScript context, once (an application has long done so).
        pickAndDeliver(stall, entries);
        stall = 0;
        for (int i = 0; i < kRuns; ++i) {
            double runStall = 0;
            picks.push_back(pickAndDeliver(runStall, entries));
            stall = std::max(stall, runStall);
            finds.push_back(find());
        }
        const double pick = median(picks), listing = median(finds);
        std::printf("folder pick of %zu files, built and delivered: %.1f ms, find %.1f ms, ratio %.2f (target <= 2)\n",
                    entries, pick * 1000, listing * 1000, pick / listing);
        std::printf("longest main-loop stall during the picks: %.1f ms (target < 16 ms)\n", stall);
    }

private:
    // What an Engine window does with a picked folder. The delivery ends when the page ran
    // the last script.
    double pickAndDeliver(double& stall, std::size_t& entries) {
        bool delivered = false;
        const auto start = Clock::now();
        spawn([](Bench& self, bool& done, std::size_t& count) -> Task<void> {
            auto delivering = FolderPick::deliverFolder(self.queue_, self.folder_, [&self] { return self.view_; });
            const auto delivery = co_await std::move(delivering);
            if (delivery.outcome != FolderPick::Delivery::Outcome::delivered) {
                std::fprintf(stderr, "the page did not take the pick\n");
                std::exit(1);
            }
            count = delivery.files.size();
            done = true;
        }(*this, delivered, entries));
        stall = largestTickGapMs([&] { return !delivered && secondsSince(start) < 60; });
        return secondsSince(start);
    }

    double find() {
        const std::string command = "find '" + folder_.string() + "' -type f -printf '%s %T@ %P\\n' > /dev/null";
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
        return secondsSince(start);
    }

    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    std::filesystem::path folder_ = root_ / "picked";
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    ThreadWorkQueue queue_{WorkQueue::Priority::utility};
    GtkWidget* window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebViewFactory factory_{engineViewDirectories(root_)};
    std::shared_ptr<WebView> view_ = factory_.makeWebView(WebViewConfiguration{});
};

}  // namespace

int main() {
    return runOnDisplay("FolderPickBench", [] {
        Bench().run();
        return 0;
    });
}
