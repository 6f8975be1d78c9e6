// One real WebKitGTK browser as the agent drives it: a window whose main content is a web
// view standing in for the Engine page (it holds the GTK focus and counts the keys its page
// sees), with a browser surface laid over it holding the tab's browser. Records what the
// browser reports to its handlers and every DevTools result its observer hears.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "integration/platform/CookieStoreReady.h"
#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"

namespace pellora::testing {

// Keeps what the browser reports to its handlers, in arrival order, for the test to read back.
// openBrowser waits on `browser`, and TearDown waits on `closed`.
class RecordingBrowserHandlers final : public BrowserHandlers {
public:
    // createBrowser only returns success or failure. The host itself reaches the test here, which
    // is why openBrowser waits until it is set.
    void onAfterCreated(std::shared_ptr<BrowserHost> created) override { browser = std::move(created); }
    void onBeforeClose() override { closed = true; }
    // Every report is appended, repeats included, so the same address told twice shows up twice in
    // the list.
    void onAddressChange(const std::string& url) override { addresses.push_back(url); }
    void onBeforePopup(const PopupRequest& request) override { popups.push_back(request); }

    std::shared_ptr<BrowserHost> browser;
    bool closed = false;
    std::vector<std::string> addresses;
    std::vector<PopupRequest> popups;
};

// Collects every DevTools result heard from the browsers it observes, in arrival order; call looks
// results up by message id.
class DevToolsResults final : public DevToolsMessageObserver {
public:
    struct Result {
        int messageId;
        bool success;
        Json body;
    };
    // With exceptions turned off, result text that is not JSON is stored as a discarded value
    // instead of throwing inside the callback.
    void onDevToolsMethodResult(int messageId, bool success, const std::string& result) override {
        results.push_back({messageId, success, Json::parse(result, nullptr, false)});
    }
    // A linear scan that returns the first result with this id, or nullptr while none has arrived
    // yet.
    const Result* find(int messageId) const {
        for (const auto& result : results)
            if (result.messageId == messageId) return &result;
        return nullptr;
    }

    std::vector<Result> results;
};

class AgentBrowserFixture : public ::testing::Test {
protected:
    struct NoSwitches final : BrowserEngineApp {
        void onBeforeCommandLineProcessing(BrowserCommandLine&) override {}
    };

    // Builds the window before the engine: an overlay with the Engine page as its main child and
    // the surface host's widget laid over it.
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        surfaces = std::make_shared<GtkBrowserSurfaceHost>();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        GtkWidget* overlay = gtk_overlay_new();
        engineView = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(engineView));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), surfaces->widget());
        gtk_container_add(GTK_CONTAINER(window), overlay);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        // The surface has to reach the window's 600-pixel height first, because openBrowser places
        // each tab's frame from that height.
        ASSERT_TRUE(iterateUntil([&] { return surfaces->size().height >= 600; }));
        // Capture-phase listeners on the window count every keydown and keyup the Engine page
        // gets; the key tests expect that count to stay at zero.
        webkit_web_view_load_html(engineView,
                                  "<script>window.keysSeen = 0;"
                                  "addEventListener('keydown', () => ++keysSeen, true);"
                                  "addEventListener('keyup', () => ++keysSeen, true);</script>",
                                  "http://engine.invalid/");
        // The Engine page takes the GTK focus, so the tests show that agent keys do not depend on
        // the tab holding focus.
        gtk_widget_grab_focus(GTK_WIDGET(engineView));
        // Waiting for the load makes sure keysSeen exists before anything reads it.
        ASSERT_TRUE(iterateUntil([&] { return !webkit_web_view_is_loading(engineView); }));
        ASSERT_TRUE(engine.initialize(BrowserEngineSettings{}, app));
        context = engine.createRequestContext(RequestContextSettings{(profile.path() / "profile").string(), false});
        ASSERT_TRUE(context);
        // As the runtime does, no browser before the profile's cookie store is ready.
        auto ready = std::make_shared<CookieStoreReady>();
        ASSERT_TRUE(context->getCookieManager(ready));
        ASSERT_TRUE(iterateUntil([&] { return ready->done; }));
    }

    // Closes every tab that still holds its host, then spins the loop until each of those has
    // reported onBeforeClose. A tab whose host the test already reset is skipped in both steps,
    // and the wait's result is not asserted.
    void TearDown() override {
        for (auto& handlers : browsers)
            if (handlers->browser) handlers->browser->closeBrowser(true);
        iterateUntil([&] {
            for (auto& handlers : browsers)
                if (handlers->browser && !handlers->closed) return false;
            return true;
        });
        browsers.clear();
        if (window) gtk_widget_destroy(window);
    }

    // A browser at `url` in a 400×300 surface, once its page finished loading.
    std::shared_ptr<RecordingBrowserHandlers> openBrowser(const std::string& url, bool hidden = false) {
        // The frame's y is the surface height less the tab's 300. With the 600 waited for in
        // SetUp, the frame is {0, 300, 400, 300}.
        auto container = surfaces->makeContainer();
        container->setFrame(Rect{0, surfaces->size().height - 300, 400, 300});
        auto handlers = std::make_shared<RecordingBrowserHandlers>();
        // Registered before creation, so TearDown still closes the browser when the waits below
        // fail.
        browsers.push_back(handlers);
        // Expectations rather than assertions keep the function going until it returns the
        // handlers; callers then assert on `browser` themselves.
        EXPECT_TRUE(engine.createBrowser(BrowserCreateParams{container, {0, 0, 400, 300}, hidden, url, context}, handlers));
        // Done only when the host has arrived, its view has stopped loading and the main frame
        // sits at the requested url.
        EXPECT_TRUE(iterateUntil([&] {
            return handlers->browser && !webkit_web_view_is_loading(viewOf(*handlers)) &&
                   handlers->browser->mainFrameUrl() == url;
        }));
        // Every tab shares the one observer, so call can find the results of any tab.
        if (handlers->browser) handlers->browser->addDevToolsMessageObserver(observer);
        return handlers;
    }

    // Reaches the WebKit view behind a host; returns nullptr when the tab has no host or the host
    // is another kind.
    static WebKitWebView* viewOf(const RecordingBrowserHandlers& handlers) {
        auto* host = dynamic_cast<WebKitBrowserHost*>(handlers.browser.get());
        return host ? host->webView() : nullptr;
    }

    // The result of a DevTools call once it arrived; fails the test when the call did not start.
    DevToolsResults::Result call(BrowserHost& browser, const std::string& method, const Json& params) {
        const int id = browser.executeDevToolsMethod(0, method, params);
        EXPECT_NE(id, 0) << method << " " << params.dump();
        EXPECT_EQ(observer->find(id), nullptr) << "results arrive later, on the loop";
        EXPECT_TRUE(iterateUntil([&] { return observer->find(id) != nullptr; })) << method;
        const DevToolsResults::Result* result = observer->find(id);
        // Returned by copy because the results vector may grow later and move its elements. A call
        // that never answered gives a failed result with a null body.
        return result ? *result : DevToolsResults::Result{id, false, Json()};
    }

    // The value of `script` evaluated in the page's own world.
    static Json pageValue(WebKitWebView* view, const std::string& script) {
        struct Answer {
            bool done = false;
            Json value;
        } answer;
        webkit_web_view_evaluate_javascript(
            view, ("JSON.stringify(" + script + ")").c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value && jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    answer->value = Json::parse(text, nullptr, false);
                    g_free(text);
                }
                // The JSCValue from finish is owned here and is released whether or not it was a
                // string.
                if (value) g_object_unref(value);
                // Set on failure too, so the wait ends either way.
                answer->done = true;
            },
            &answer);
        EXPECT_TRUE(iterateUntil([&] { return answer.done; }));
        return answer.value;
    }

    // Every page gets the title Agent, which the tampering test expects document.title to keep.
    static ScriptedHttpServer::Script html(const std::string& body) {
        return ScriptedHttpServer::answer(200, "<!doctype html><title>Agent</title>" + body,
                                          {{"Content-Type", "text/html"}});
    }

    // Declared first so the loop outlives every other member; loopScope is built right after it
    // and refers to it.
    GLibEventLoop loop;
    MainLoopScope loopScope{loop};
    TempDir profile;
    WebKitBrowserEngine engine;
    NoSwitches app;
    std::shared_ptr<BrowserRequestContext> context;
    GtkWidget* window = nullptr;
    WebKitWebView* engineView = nullptr;
    std::shared_ptr<GtkBrowserSurfaceHost> surfaces;
    std::vector<std::shared_ptr<RecordingBrowserHandlers>> browsers;
    // Built with the fixture, so it exists before openBrowser attaches it to any tab.
    std::shared_ptr<DevToolsResults> observer = std::make_shared<DevToolsResults>();
    ScriptedHttpServer server;
};

}  // namespace pellora::testing
