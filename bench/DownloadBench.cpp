// A 200 MiB download through a tab to disk, against curl fetching the same loopback URL to
// disk (median of alternating runs), and the longest main-loop stall while the tab's
// download runs. Needs a display: run it under xvfb-run.
#include <gtk/gtk.h>
#include <unistd.h>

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
#include "platform/linux/webkit/WebKitBrowserEngine.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr std::size_t kBytes = 200u << 20;
constexpr int kRuns = 3;

// Saves every download as the file `path`, as if the person chose it.
class FixedSaveChooser final : public SaveFileChooser {
public:
    explicit FixedSaveChooser(std::filesystem::path path) : path_(std::move(path)) {}
    void chooseSavePath(const std::string&, Completion completion) override {
        EventLoop::main().post([completion = std::move(completion), path = path_.string()] { completion(path); });
    }

private:
    std::filesystem::path path_;
};

class Bench {
public:
    Bench() {
        std::filesystem::create_directories(root_);
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, window_.host(), (root_ / "profiles").string(), "bench",
            [this](const Json& event) {
                if (event.value("type", "") != "browser.downloadUpdated") return;
                const std::string state = event["data"].value("state", "");
                if (state != "in_progress") ended_ = state;
            });
        tabId_ = TabWindow::openTab(*controller_, "about:blank", [](const TabRecord& tab) { return !tab.loading; });
    }
    ~Bench() {
        controller_.reset();
        runtime_.shutdown();
        std::filesystem::remove_all(root_);
    }

    void run() {
        std::vector<double> tab, curl;
        double stall = 0;
        for (int i = 0; i < kRuns; ++i) {
            double runStall = 0;
            tab.push_back(downloadInTab(runStall));
            stall = std::max(stall, runStall);
            curl.push_back(downloadWithCurl());
        }
        const double tabMedian = median(tab), curlMedian = median(curl);
        std::printf("200 MiB to disk: tab %.2f s, curl %.2f s, ratio %.2f (target <= 1.1)\n", tabMedian, curlMedian,
                    tabMedian / curlMedian);
        std::printf("longest main-loop stall during the tab's downloads: %.1f ms (target < 16 ms)\n", stall);
    }

private:
    double downloadInTab(double& stall) {
        std::filesystem::remove(target_);
        ended_.reset();
        const auto started = Clock::now();
        controller_->handleRequest({{"command", "browser.navigate"}, {"tabId", tabId_}, {"args", {{"url", server_.url()}}}},
                                   [](const Json&) {});
        stall = largestTickGapMs([&] { return !ended_ && Clock::now() - started < std::chrono::minutes(2); });
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (ended_ != "complete" || std::filesystem::file_size(target_) != kBytes)
            std::fprintf(stderr, "the tab's download ended %s\n", ended_.value_or("never").c_str());
        return seconds;
    }

    double downloadWithCurl() {
        const std::string file = (root_ / "curl.bin").string();
        std::filesystem::remove(file);
        const std::string command = "curl -s -o '" + file + "' '" + server_.url() + "'";
        const auto started = Clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (status != 0) std::fprintf(stderr, "curl failed (%d)\n", status);
        return seconds;
    }

    PageServer server_{std::string(kBytes, 'x'), "application/octet-stream"};
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-bench-" + std::to_string(getpid()));
    std::filesystem::path target_ = root_ / "download.bin";
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    WebKitBrowserEngine engine_{WebKitBrowserEngine::standardProcessDirectory(), BubblewrapProbe::kStandardProgram,
                                std::make_shared<FixedSaveChooser>(target_)};
    BrowserRuntime runtime_{engine_, loop_, root_ / "profiles"};
    GioWorkspace workspace_;
    TabWindow window_;
    std::unique_ptr<PelloraBrowserNativeController> controller_;
    std::string tabId_;
    std::optional<std::string> ended_;
};

}  // namespace

int main() {
    return runOnDisplay("DownloadBench", [] {
        Bench().run();
        return 0;
    });
}
