// Shared pieces of the bridge round-trip benchmarks: arrival stamps at the native side, and
// a bare WebKitGTK view whose reply-capable handler echoes. The page awaits each call before
// making the next, so the time between two consecutive arrivals at the native side is one
// full round trip.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "platform/Workspace.h"
#include "platform/linux/webkit/WebKitWebViewFactory.h"

namespace pellora::bench {

constexpr int kRounds = 50;
constexpr int kCallsPerRound = 101;  // 100 round trips between consecutive arrivals
constexpr int kWarmUpCalls = 300;
constexpr const char* kOrigin = "http://127.0.0.1:9700/";

class NoWorkspace final : public Workspace {
public:
    bool openURL(const std::string&) override { return false; }
    void revealFile(const std::string&) override {}
};

// The directories of an Engine web view built as the application builds it, under `dataDirectory`.
inline WebKitWebViewFactory::Directories engineViewDirectories(const std::filesystem::path& dataDirectory) {
    return {std::filesystem::path(PELLORA_BUNDLE_DIR) / "Contents" / "Frameworks" / "WebExtensions",
            dataDirectory / "data", dataDirectory / "cache"};
}

// Arrival times of the messages of the current round.
struct Arrivals {
    std::vector<Clock::time_point> times;
    void stamp() { times.push_back(Clock::now()); }
    // Microseconds between consecutive arrivals.
    void appendIntervals(std::vector<double>& out) const {
        for (std::size_t i = 1; i < times.size(); ++i)
            out.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count());
    }
};

inline bool loadFinished(WebKitWebView* view) {
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
}

// Starts the page's `runCalls(count)`.
inline void runCalls(WebKitWebView* view, int count) {
    const std::string script = "runCalls(" + std::to_string(count) + "); 0";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A WebKitGTK view in a context of its own, without the extension: the reply-capable
// handler `name` echoes the message.
class BareEchoView {
public:
    BareEchoView(const std::string& name, const char* page, const char* origin) {
        context_ = webkit_web_context_new();
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", manager, nullptr));
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
        const std::string signal = "script-message-with-reply-received::" + name;
        g_signal_connect(manager, signal.c_str(), G_CALLBACK(echo), this);
        g_object_unref(manager);
        webkit_web_view_load_html(view_, page, origin);
    }
    ~BareEchoView() { g_object_unref(context_); }
    BareEchoView(const BareEchoView&) = delete;
    BareEchoView& operator=(const BareEchoView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    WebKitWebView* webView() const { return view_; }

    Arrivals arrivals;

private:
    static gboolean echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         BareEchoView* self) {
        self->arrivals.stamp();
        webkit_script_message_reply_return_value(reply, value);
        return TRUE;
    }

    WebKitWebContext* context_;
    WebKitWebView* view_;
};

// One round of `calls` calls on `side`; the intervals between arrivals go to `intervals`
// (none during a warm-up).
template <typename Side>
bool measureRound(Side& side, int calls, std::vector<double>* intervals) {
    side.arrivals.times.clear();
    side.arrivals.times.reserve(static_cast<std::size_t>(calls));
    runCalls(side.webView(), calls);
    if (!iterateUntil([&] { return side.arrivals.times.size() >= static_cast<std::size_t>(calls); })) return false;
    if (intervals) side.arrivals.appendIntervals(*intervals);
    return true;
}

// One view under measurement and the round trips measured on it.
struct Lane {
    WebKitWebView* view;
    std::function<bool(int calls, std::vector<double>* intervals)> round;
    std::vector<double> trips;
};

template <typename Side>
Lane laneOf(Side& side) {
    return Lane{side.webView(), [&side](int calls, std::vector<double>* intervals) {
                    return measureRound(side, calls, intervals);
                }, {}};
}

// A window with the lanes' views side by side; the caller destroys it when done.
inline GtkWidget* showSideBySide(const std::vector<Lane>& lanes) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    for (const Lane& lane : lanes) gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(lane.view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    return window;
}

// Waits for the lanes' pages, warms each up, then alternates short rounds between them so a
// busy machine weighs on all alike. False when a page did not make its calls in time.
inline bool measureLanes(std::vector<Lane>& lanes) {
    bool ran = iterateUntil([&] {
        return std::all_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return loadFinished(lane.view); });
    });
    for (Lane& lane : lanes) ran = ran && lane.round(kWarmUpCalls, nullptr);
    for (int i = 0; ran && i < kRounds; ++i)
        for (Lane& lane : lanes) ran = ran && lane.round(kCallsPerRound, &lane.trips);
    return ran;
}

// Runs `body` on the display with a fresh data directory, removed afterwards.
inline int runWithDataDirectory(const char* benchName, const std::function<int(const std::filesystem::path&)>& body) {
    return runOnDisplay(benchName, [&] {
        std::string pattern = std::string("/tmp/pellora-") + benchName + "-XXXXXX";
        const char* dataDirectory = mkdtemp(pattern.data());
        if (!dataDirectory) return 2;
        const int status = body(dataDirectory);
        std::filesystem::remove_all(dataDirectory);
        return status;
    });
}

}  // namespace pellora::bench
