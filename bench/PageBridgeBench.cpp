// The page bridge's round trip, page → native → page, for a call the handler answers at
// once ("unknown_method"): an Engine web view as the application builds it (web process
// extension carrying the frame information, the pelloraShell handler with its origin and
// frame check) against a bare WebKitGTK view whose reply-capable handler echoes. A third
// view, built like the Engine's but echoing without the handler, shows what the frame
// information's transport alone costs. The page awaits each call before making the next,
// so the time between two consecutive arrivals at the native side is one full round trip.
// Short rounds alternate between the views, so a busy machine weighs on all of them
// alike; each figure is the median of 5,000 round trips. Needs a display: run it under
// xvfb-run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RoundTrips.h"
#include "platform/linux/gtk/GtkView.h"
#include "windows/BridgeHandler.h"

using namespace pellora;
using namespace pellora::bench;

namespace {

constexpr const char* kPage = R"HTML(<!doctype html><title>bridge</title><script>
window.runCalls = async function (count) {
  const handler = window.webkit.messageHandlers.pelloraShell;
  for (let i = 0; i < count; i++) {
    try { await handler.postMessage({ method: 'benchmarkProbe', args: { i: i } }); } catch (e) { }
  }
};
</script>)HTML";

// A web view built like an Engine window's, answered by the page bridge or by an echo.
class BridgeSide {
public:
    enum class Answer { pageBridge, echo };

    BridgeSide(const std::filesystem::path& dataDirectory, Answer answer)
        : factory_(engineViewDirectories(dataDirectory)),
          view_(factory_.makeWebView(WebViewConfiguration{})),
          handler_(std::make_shared<BridgeHandler>(nullptr, kOrigin, true, workspace_)),
          answer_(answer) {
        view_->addScriptMessageHandlerWithReply(
            BridgeHandler::kMessageName, std::nullopt, [this](const ScriptMessage& message, ScriptReply reply) {
                arrivals.stamp();
                if (answer_ == Answer::echo) {
                    reply(message.body, std::nullopt);
                    return;
                }
                if (!checked_) {
                    checked_ = true;
                    auto wrapped = [this, reply](std::optional<Json> result, std::optional<std::string> error) {
                        answeredUnknownMethod = !error && result && result->value("error", "") == "unknown_method";
                        reply(std::move(result), std::move(error));
                    };
                    handler_->receive(message, wrapped);
                    return;
                }
                handler_->receive(message, std::move(reply));
            });
        view_->loadHTMLString(kPage, kOrigin);
    }

    GtkWidget* widget() const { return dynamic_cast<GtkView&>(*view_).widget(); }
    WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(widget()); }

    Arrivals arrivals;
    bool answeredUnknownMethod = false;

private:
    NoWorkspace workspace_;
    WebKitWebViewFactory factory_;
    std::shared_ptr<WebView> view_;
    std::shared_ptr<BridgeHandler> handler_;
    Answer answer_;
    bool checked_ = false;
};

}  // namespace

int main() {
    return runWithDataDirectory("bridge-bench", [](const std::filesystem::path& data) {
        BridgeSide bridge(data / "bridge", BridgeSide::Answer::pageBridge);
        BridgeSide extension(data / "extension", BridgeSide::Answer::echo);
        BareEchoView bare(BridgeHandler::kMessageName, kPage, kOrigin);
        std::vector<Lane> lanes{laneOf(bridge), laneOf(extension), laneOf(bare)};
        GtkWidget* window = showSideBySide(lanes);

        int status = 1;
        if (!measureLanes(lanes)) {
            std::fprintf(stderr, "the pages did not make their calls in time\n");
        } else if (!bridge.answeredUnknownMethod) {
            std::fprintf(stderr, "the page bridge did not answer \"unknown_method\" (refused the page?)\n");
        } else {
            const std::vector<double>& bridgeTrips = lanes[0].trips;
            const std::vector<double>& extensionTrips = lanes[1].trips;
            const std::vector<double>& bareTrips = lanes[2].trips;
            const double bridgeMedian = median(bridgeTrips);
            const double extensionMedian = median(extensionTrips);
            const double bareMedian = median(bareTrips);
            std::printf("page bridge round trip (\"unknown_method\"), median of %zu: %.1f us\n", bridgeTrips.size(),
                        bridgeMedian);
            std::printf("bare WebKitGTK echo handler round trip, median of %zu: %.1f us\n", bareTrips.size(),
                        bareMedian);
            std::printf("echo through the frame-information extension, median of %zu: %.1f us\n",
                        extensionTrips.size(), extensionMedian);
            std::printf("ratio page bridge / bare: %.2fx (target <= 1.3x)\n", bridgeMedian / bareMedian);
            std::printf("ratio extension echo / bare: %.2fx (must stay well under 2x)\n", extensionMedian / bareMedian);
            status = 0;
        }
        gtk_widget_destroy(window);
        return status;
    });
}
