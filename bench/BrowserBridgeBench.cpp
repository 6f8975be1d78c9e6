// The browser bridge's round trip, page → native → page, for browser.listTabs: an Engine
// web view as the application builds it (the bridge script's request with its document id
// and timer, the web process extension carrying the frame information, the pelloraBrowser
// handler with its checks, document binding, leases and profile scope, the window's
// controller, and the answer delivered as script arguments) against a bare WebKitGTK view
// whose reply-capable handler echoes. Short rounds alternate between the two views, so a
// busy machine weighs on both alike; each figure is the median of 5,000 round trips. Needs a
// display: run it under xvfb-run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RoundTrips.h"
#include "bridge/BrowserBridgeHandler.h"
#include "bridge/BrowserBridgeScript.h"
#include "browser/BrowserRuntime.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/gtk/GtkView.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/ThreadWorkQueue.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr const char* kWindowID = "mac_BENCH";

// The Engine page: each call goes through the bridge object and awaits its answer.
constexpr const char* kBridgePage = R"HTML(<!doctype html><title>browser bridge</title><script>
var sent = 0;
window.lastAnswer = null;
window.runCalls = async function (count) {
  const bridge = window.__PELLORA_BROWSER__;
  for (let i = 0; i < count; i++) {
    sent += 1;
    window.lastAnswer = await bridge.request({ protocolVersion: bridge.protocolVersion, windowId: bridge.windowId,
                                               requestId: 'r' + sent, command: 'browser.listTabs' });
  }
};
</script>)HTML";

// The baseline page: the same request posted straight to a handler that echoes it.
constexpr const char* kBarePage = R"HTML(<!doctype html><title>bare</title><script>
var sent = 0;
window.runCalls = async function (count) {
  const handler = window.webkit.messageHandlers.pelloraBrowser;
  for (let i = 0; i < count; i++) {
    sent += 1;
    await handler.postMessage({ protocolVersion: 1, windowId: 'mac_BENCH', requestId: 'r' + sent,
                                command: 'browser.listTabs' });
  }
};
</script>)HTML";

// An Engine web view with the browser bridge and its controller, stamping each arrival.
class BridgeSide {
public:
    BridgeSide(const std::filesystem::path& dataDirectory, BrowserRuntime& runtime)
        : factory_(engineViewDirectories(dataDirectory)),
          view_(factory_.makeWebView(WebViewConfiguration{true, {BrowserBridgeScript::make(kWindowID)}})),
          handler_(std::make_shared<BrowserBridgeHandler>(
              view_, std::make_shared<GtkBrowserSurfaceHost>(),
              BrowserBridgeRequest{kWindowID, kOrigin, std::nullopt, std::nullopt}, (dataDirectory / "profiles").string(),
              BrowserBridgeHandler::Environment{runtime, workspace_, launcher_, searchQueue_,
                                                [] { return pellora::Environment{}; }, dataDirectory / "support"})) {
        view_->addScriptMessageTextHandler(BrowserBridgeHandler::kMessageName, std::nullopt,
                                           [this](const ScriptMessage& message) {
                                               arrivals.stamp();
                                               handler_->receive(message);
                                           });
        view_->loadHTMLString(kBridgePage, kOrigin);
    }

    GtkWidget* widget() const { return dynamic_cast<GtkView&>(*view_).widget(); }
    WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(widget()); }

    // Whether the page's last answer is the controller's tab list.
    bool answeredWithTabs() {
        bool done = false, tabs = false;
        view_->evaluateJavaScript("window.lastAnswer && window.lastAnswer.ok === true && "
                                  "Array.isArray(window.lastAnswer.data.tabs)",
                                  [&](ScriptResult result) {
                                      tabs = result.value && *result.value == true;
                                      done = true;
                                  });
        iterateUntil([&] { return done; });
        return tabs;
    }

    Arrivals arrivals;

private:
    NoWorkspace workspace_;
    LinuxProcessLauncher launcher_;  // no agent search runs here
    ThreadWorkQueue searchQueue_{WorkQueue::Priority::utility};
    WebKitWebViewFactory factory_;
    std::shared_ptr<WebView> view_;
    std::shared_ptr<BrowserBridgeHandler> handler_;
};

}  // namespace

int main() {
    return runWithDataDirectory("browser-bridge-bench", [](const std::filesystem::path& data) {
        GLibEventLoop loop;
        MainLoopScope loopScope(loop);
        // browser.listTabs needs no tab, so the runtime is not started: no browser is made.
        WebKitBrowserEngine engine;
        BrowserRuntime runtime(engine, loop, data / "Browser", BackgroundFileWriter::atomicFiles(0600));
        BridgeSide bridge(data / "bridge", runtime);
        BareEchoView bare(BrowserBridgeHandler::kMessageName, kBarePage, kOrigin);
        std::vector<Lane> lanes{laneOf(bridge), laneOf(bare)};
        GtkWidget* window = showSideBySide(lanes);

        int status = 1;
        if (!measureLanes(lanes)) {
            std::fprintf(stderr, "the pages did not make their calls in time (did the bridge answer?)\n");
        } else if (!bridge.answeredWithTabs()) {
            std::fprintf(stderr, "the browser bridge did not answer browser.listTabs with the tab list\n");
        } else {
            const double bridgeMedian = median(lanes[0].trips);
            const double bareMedian = median(lanes[1].trips);
            std::printf("browser bridge round trip (browser.listTabs), median of %zu: %.1f us\n",
                        lanes[0].trips.size(), bridgeMedian);
            std::printf("bare WebKitGTK echo handler round trip, median of %zu: %.1f us\n", lanes[1].trips.size(),
                        bareMedian);
            std::printf("ratio browser bridge / bare: %.2fx (target <= 1.5x)\n", bridgeMedian / bareMedian);
            status = 0;
        }
        gtk_widget_destroy(window);
        return status;
    });
}
