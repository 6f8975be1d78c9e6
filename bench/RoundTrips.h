// Shared pieces of the bridge round-trip benchmarks: driving the main loop until a
// condition holds, medians, arrival stamps at the native side, and a bare WebKitGTK view
// whose reply-capable handler echoes. The page awaits each call before making the next, so
// the time between two consecutive arrivals at the native side is one full round trip.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pellora::bench {

using Clock = std::chrono::steady_clock;

inline bool iterateUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    return done();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

}  // namespace pellora::bench
