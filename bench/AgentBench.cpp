// An agent's commands in a native browser tab against the bare work they stand on, in the
// same run and the same view (median of alternating runs):
// (1) browser.agentObserve on a generated page of 5,000 elements, page → native → page,
//     against a plain capped walk of the DOM (the same 100 elements, no references)
//     evaluated in the same engine;
// (2) browser.agentScreenshot at 1280×800 against a bare snapshot + JPEG encode, and the
//     longest main-loop stall while screenshots are taken, ours and the bare ones;
// (3) a trusted key press (browser.agentPressKey → answer) against a bare key event sent to
//     the view with gtk_widget_event and echoed back by a page listener.
// Needs a display: run it under xvfb-run.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "PageServer.h"
#include "browser/BrowserRuntime.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/webkit/JpegImageEncoder.h"
#include "platform/linux/webkit/SyntheticKeyEvent.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"
#include "platform/linux/webkit/WebKitBrowserHost.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

// Sixty-one runs per side is an odd count, so median() takes values[30], the exact middle of the
// sorted times. longestStall also repeats each kind of screenshot this many times.
constexpr int kRuns = 61;
constexpr int kWidth = 1280;
// The width and height are used for the window's default size and for the bounds the tab is
// mounted with, so the view fills the window.
constexpr int kHeight = 800;
// JPEG quality for the bare screenshot's encode, the "q45" named in the report line.
constexpr int kQuality = 45;

// 5,000 elements: links, buttons, inputs and plain text, with a red box at the top left and
// a listener that echoes every key release to the bench.
std::string generatedPage() {
    // The box and the first input come before the loop. Each of the 1250 rounds then adds a div
    // holding a link, a button and an input: 1250 × 4 = 5,000 elements.
    std::string body = "<div id=box style='width:200px;height:200px;background:#f00'></div><input id=first>";
    for (int i = 0; i < 1250; ++i) {
        const std::string n = std::to_string(i);
        body += "<div><a href='#a" + n + "'>link " + n + "</a><button>button " + n + "</button><input name=i" + n +
                "></div>";
    }
    // The keyup listener runs in the capture phase and only passes on trusted events. It also
    // checks for benchEcho when the event fires, because the handler is registered only after the
    // page has loaded.
    return "<!doctype html><title>Agent bench</title><body>" + body +
           "<script>addEventListener('keyup', e => { if (e.isTrusted && window.webkit && "
           "webkit.messageHandlers.benchEcho) webkit.messageHandlers.benchEcho.postMessage(e.key); }, true);"
           "</script>";
}

// The same elements an observation describes first, walked without references or listeners.
constexpr const char* kCappedWalk = R"JS(
    (() => {
        const selector = 'a,button,input,textarea,select,[role="tab"],[role="button"],[role="link"],' +
                         '[role="checkbox"],[onclick],[contenteditable="true"]';
        const elements = [];
        for (const element of document.querySelectorAll(selector)) {
            if (elements.length >= 100) break;
            const box = element.getBoundingClientRect();
            if (!box.width || !box.height || getComputedStyle(element).visibility === 'hidden') continue;
            elements.push({tag: element.tagName.toLowerCase(), name: (element.innerText || '').trim().slice(0, 200),
                           id: element.id, type: element.getAttribute('type') || ''});
        }
        return {url: location.href, title: document.title, text: document.body.innerText.slice(0, 12000), elements};
    })()
)JS";

// Elapsed steady-clock time as fractional milliseconds, so sub-millisecond timings keep their
// precision.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Bench {
public:
    // The window is shown and the loop turns until the host reports its full height, before the
    // runtime starts or the controller exists. iterateUntil gives up after 60 s and its result is
    // ignored, so a host that never grows still lets construction go on.
    Bench() : server_(generatedPage()) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        gtk_container_add(GTK_CONTAINER(window_), host_->widget());
        gtk_widget_show_all(window_);
        iterateUntil([&] { return host_->size().height >= kHeight; });
        runtime_.start();
        controller_ = std::make_unique<PelloraBrowserNativeController>(
            ControllerImpl::Environment{runtime_, workspace_}, host_, root_.string(), "bench", [](const Json&) {});
        openGrantedTab();
    }
    // Teardown runs in reverse dependency order. The controller goes first because it holds the
    // runtime, workspace and host. The runtime is then shut down, the window destroyed, and the
    // temporary profile directory deleted.
    ~Bench() {
        controller_.reset();
        runtime_.shutdown();
        gtk_widget_destroy(window_);
        std::filesystem::remove_all(root_);
    }

    // One request, answered (or absent when no answer came within the limit).
    std::optional<Json> request(const std::string& command, Json args = Json::object()) {
        // Every agent command carries the control id and grant epoch 1, the same pair that
        // openGrantedTab grants.
        args["controlId"] = "bench_control";
        args["grantEpoch"] = 1;
        // The callback may run inside handleRequest or later from the loop. iterateUntil turns the
        // main loop until it has run; after 60 s the answer stays empty and check() ends the
        // program.
        std::optional<Json> answer;
        controller_->handleRequest({{"command", command}, {"tabId", tabId_}, {"args", std::move(args)}},
                                   [&](const Json& response) { answer = response; });
        iterateUntil([&] { return answer.has_value(); });
        return answer;
    }

    // The time covers the whole page → native → page request, including the main-loop iterations
    // needed to deliver the answer.
    double observe() {
        const auto start = Clock::now();
        const auto answer = request("browser.agentObserve");
        check(answer, "browser.agentObserve");
        return millisecondsSince(start);
    }

    double cappedWalk() {
        bool done = false;
        const auto start = Clock::now();
        // The script is nul-terminated (-1) and runs in the default world with no source URI and
        // no cancellable. The callback gets &done, releases any result unread and sets done even
        // on error, so a failing walk still ends the wait.
        webkit_web_view_evaluate_javascript(
            view(), kCappedWalk, -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer flag) {
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                    g_object_unref(value);
                *static_cast<bool*>(flag) = true;
            },
            &done);
        iterateUntil([&] { return done; });
        return millisecondsSince(start);
    }

    // Only successful screenshots count: a failed or missing answer exits through check().
    double screenshot() {
        const auto start = Clock::now();
        check(request("browser.agentScreenshot"), "browser.agentScreenshot");
        return millisecondsSince(start);
    }

    // This is the bare counterpart of agentScreenshot: a snapshot of the visible region, a copy of
    // its pixels, and a JPEG encode on a detached worker thread. Timing ends when the worker has
    // posted its completion back to the main loop.
    double bareScreenshot() {
        struct Shot {
            bool done = false;
        } shot;
        const auto start = Clock::now();
        webkit_web_view_get_snapshot(
            view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* shot = static_cast<Shot*>(data);
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                // If no surface comes back, the wait ends at once and only the snapshot attempt is
                // timed.
                if (!surface) {
                    shot->done = true;
                    return;
                }
                // The flush makes pending drawing land in memory before the raw data is read.
                cairo_surface_flush(surface);
                ArgbPixels pixels{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                                  cairo_image_surface_get_stride(surface), {}};
                // The copy holds whole rows including padding: at a stride of 5120 bytes, 800 rows
                // copy 4,096,000 bytes. This lets the surface be destroyed before the encode
                // starts.
                pixels.bytes.assign(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                                    static_cast<std::size_t>(pixels.stride) * static_cast<std::size_t>(pixels.height));
                cairo_surface_destroy(surface);
                // The encode runs off the main thread so the loop keeps turning. The done flag is
                // set through postFromAnyThread, so it is written on the main thread, the same
                // thread that iterateUntil reads it from.
                std::thread([shot, pixels = std::move(pixels)] {
                    // The encoded bytes are discarded; only the time spent counts.
                    JpegImageEncoder::encode(pixels, kQuality);
                    EventLoop::main().postFromAnyThread([shot] { shot->done = true; });
                }).detach();
            },
            &shot);
        iterateUntil([&] { return shot.done; });
        return millisecondsSince(start);
    }

    // The observation is untimed; it supplies the ref of the first input in the answer's element
    // order. If no input is listed, ref stays empty and is sent as is.
    double pressKey() {
        const auto observation = request("browser.agentObserve");
        check(observation, "browser.agentObserve");
        std::string ref;
        for (const Json& element : (*observation)["data"]["elements"])
            if (element.value("tag", "") == "input") {
                ref = element["ref"];
                break;
            }
        echoes_ = 0;
        const auto start = Clock::now();
        // Only the request up to its answer is timed. The page's echo is awaited afterwards and is
        // not part of this figure.
        check(request("browser.agentPressKey", Json{{"ref", ref}, {"value", "ArrowLeft"}}), "browser.agentPressKey");
        const double elapsed = millisecondsSince(start);
        // The page's own echo of the release comes on its own way; let it in before the
        // baseline counts echoes.
        iterateUntil([&] { return echoes_ > 0; });
        return elapsed;
    }

    // Both events are built from DevTools-style descriptions (ArrowLeft, virtual key 37, no
    // modifiers) and sent straight to the view. The time runs until the page's keyup listener
    // echoes back. If neither event can be built, the wait lasts the full 60 s.
    double bareKey() {
        echoes_ = 0;
        const auto start = Clock::now();
        for (const char* type : {"keyDown", "keyUp"}) {
            const auto event = SyntheticKeyEvent::fromDevTools(
                Json{{"type", type}, {"key", "ArrowLeft"}, {"windowsVirtualKeyCode", 37}, {"modifiers", 0}});
            if (event) event->sendTo(GTK_WIDGET(view()));
        }
        iterateUntil([&] { return echoes_ > 0; });
        return millisecondsSince(start);
    }

    // The longest time the main loop went without running while `work` ran `runs` times.
    double longestStall(const std::function<double()>& work, int runs) {
        struct Watch {
            Clock::time_point last = Clock::now();
            double longest = 0;
        } watch;
        // The timer fires every 1 ms while work() turns the loop inside iterateUntil. The largest
        // gap between two firings, or between setup and the first firing, is the longest time the
        // loop was held up.
        const guint source = g_timeout_add(1, [](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            const auto now = Clock::now();
            watch->longest = std::max(watch->longest, std::chrono::duration<double, std::milli>(now - watch->last).count());
            watch->last = now;
            return G_SOURCE_CONTINUE;
        }, &watch);
        for (int i = 0; i < runs; ++i) work();
        // The source must be removed before returning, because its data points at the stack-held
        // watch.
        g_source_remove(source);
        return watch.longest;
    }

private:
    // The tab record's browser is taken to be a WebKitBrowserHost. This requires the tab to exist
    // and to have its browser, which openGrantedTab waits for.
    WebKitWebView* view() const {
        return static_cast<WebKitBrowserHost&>(*controller_->impl()->tab(tabId_)->browser).webView();
    }

    // Exiting with status 1 stops the bench, so no timing is reported for a command that failed.
    static void check(const std::optional<Json>& answer, const char* command) {
        if (answer && answer->value("ok", false)) return;
        std::fprintf(stderr, "%s failed: %s\n", command, answer ? answer->dump().c_str() : "no answer");
        std::exit(1);
    }

    // The steps run in order: create the tab, mount it visible over the full window, wait for the
    // page to load, hook up the echo handler, then mark the origin pending and grant it. The
    // grant's control id and epoch match those sent by request().
    void openGrantedTab() {
        const std::string url = server_.origin() + "/page";
        Json answer;
        controller_->handleRequest({{"command", "browser.createTab"}, {"args", {{"url", url}}}},
                                   [&](const Json& response) { answer = response; });
        // The tab id is read straight after the call, so this relies on browser.createTab
        // answering before handleRequest returns.
        tabId_ = answer["data"]["tabId"];
        controller_->handleRequest({{"command", "browser.mount"},
                                    {"tabId", tabId_},
                                    {"surfaceId", "bench_surface"},
                                    {"args",
                                     {{"visible", true},
                                      {"bounds", {{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", kHeight}}}}}},
                                   [](const Json&) {});
        iterateUntil([&] {
            const TabRecord* tab = controller_->impl()->tab(tabId_);
            // Loading counts as done only once the tab has a browser, is not loading, and shows
            // exactly the requested URL.
            return tab && tab->browser && !tab->loading && tab->currentUrl == url;
        });
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view());
        // The signal detail, the registered handler name and the page's messageHandlers.benchEcho
        // must all be the same string, or echoes_ never grows and every key wait runs for 60 s.
        g_signal_connect(content, "script-message-received::benchEcho",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, int* echoes) { ++*echoes; }),
                         &echoes_);
        webkit_user_content_manager_register_script_message_handler(content, "benchEcho");
        // wallClock() is taken here as seconds. Adding 3600 and scaling by 1000 gives an expiry
        // one hour ahead in milliseconds, well past the length of the run.
        const double expiresAtMs = (EventLoop::main().wallClock() + 3600) * 1000;
        controller_->handleRequest({{"command", "browser.agentPending"},
                                    {"tabId", tabId_},
                                    {"args", {{"controlId", "bench_control"}, {"origin", server_.origin()}}}},
                                   [](const Json&) {});
        controller_->handleRequest({{"command", "browser.agentGrant"},
                                    {"tabId", tabId_},
                                    {"args",
                                     {{"controlId", "bench_control"},
                                      {"origin", server_.origin()},
                                      {"grantEpoch", 1},
                                      {"expiresAtMs", expiresAtMs}}}},
                                   [](const Json&) {});
    }

    // Members are built in this order. The page server exists before the constructor body, and
    // loop_ and its scope come before runtime_, which takes loop_.
    PageServer server_;
    GLibEventLoop loop_;
    MainLoopScope loopScope_{loop_};
    GioWorkspace workspace_;
    // The process id makes the temporary root unique per run of the program.
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("pellora-agent-bench-" + std::to_string(getpid()));
    WebKitBrowserEngine engine_;
    // Session files written as the application writes them.
    BrowserRuntime runtime_{engine_, loop_, root_, BackgroundFileWriter::atomicFiles(0600)};
    std::shared_ptr<GtkBrowserSurfaceHost> host_ = std::make_shared<GtkBrowserSurfaceHost>();
    GtkWidget* window_ = nullptr;
    std::unique_ptr<PelloraBrowserNativeController> controller_;
    std::string tabId_;
    // This counter is raised through a pointer by the benchEcho signal handler, and reset before
    // each key measurement.
    int echoes_ = 0;
};

// Median of alternating runs of both sides, the first run of each left out as a warm-up.
std::pair<double, double> paired(const std::function<double()>& ours, const std::function<double()>& baseline) {
    // Each side's first call is a warm-up and its result is dropped.
    ours();
    baseline();
    std::vector<double> a, b;
    // Alternating the two sides makes any drift in machine load fall on both alike.
    for (int i = 0; i < kRuns; ++i) {
        a.push_back(ours());
        b.push_back(baseline());
    }
    return {median(a), median(b)};
}

// The ratio is ours divided by baseline. The target is only printed and never enforced.
void report(const char* name, const char* baselineName, std::pair<double, double> times, double target) {
    std::printf("%-28s %8.2f ms   %-40s %8.2f ms   ratio %.2f (target <= %.1f)\n", name, times.first, baselineName,
                times.second, times.first / times.second, target);
}

}  // namespace

int main() {
    return runOnDisplay("AgentBench", [] {
        // The Bench is built inside the body, after runOnDisplay has initialised GTK. Without a
        // display it is never built and the program returns 2.
        Bench bench;
        report("agentObserve (5,000 elements)", "capped DOM walk, same engine",
               paired([&] { return bench.observe(); }, [&] { return bench.cappedWalk(); }), 1.2);
        // This line is fixed text, not a measurement.
        std::printf("  (anchor: 730-770 ms for the best-known agent tool's snapshot of such a page on Chromium)\n");
        report("agentScreenshot 1280x800", "bare snapshot + JPEG q45 on a worker",
               paired([&] { return bench.screenshot(); }, [&] { return bench.bareScreenshot(); }), 1.2);
        // The bare work's own stall beside it: what WebKit and the display cost anyway.
        const double stall = bench.longestStall([&] { return bench.screenshot(); }, kRuns);
        const double bareStall = bench.longestStall([&] { return bench.bareScreenshot(); }, kRuns);
        std::printf("  longest main-loop stall while taking screenshots: %.1f ms (target < 16 ms); bare: %.1f ms\n",
                    stall, bareStall);
        report("agentPressKey round trip", "bare gtk_widget_event + page echo",
               paired([&] { return bench.pressKey(); }, [&] { return bench.bareKey(); }), 1.3);
        return 0;
    });
}
