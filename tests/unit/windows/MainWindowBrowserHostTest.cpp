/*
 * Tests where the main window places the native browser's surface host, when it tears it down, and
 * when it tells the bridge to show or hide surfaces. The fixture's bridges.makeBrowserBridge is
 * replaced so each load hands back a RecordingBrowserBridge that can be inspected afterwards for
 * its host view, whether it was invalidated, and every visibility it was told. indexOf gives a
 * view's place among the content view's subviews, so a larger index means drawn above. Each test
 * resets engineManager and loads kEngine, with the third loadConnection argument deciding whether
 * the browser is wanted.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "MainWindowFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// Records only what the tests check: origin and document-state calls are accepted and ignored.
class RecordingBrowserBridge final : public BrowserBridge {
public:
    void setAllowedOrigin(const std::string&) override {}
    void resetDocumentState() override {}
    void setAllSurfacesVisible(bool visible) override { surfacesVisible.push_back(visible); }
    void invalidate() override { invalidated = true; }
    std::shared_ptr<View> hostView() const override { return host; }

    // Each bridge owns its own host, so hosts from successive loads can be told apart by pointer.
    std::shared_ptr<FakeView> host = std::make_shared<FakeView>();
    bool invalidated = false;
    // Every visibility the window sent, in call order; the tests read only the last one.
    std::vector<bool> surfacesVisible;
};

// Returns -1 when the view is not a direct subview of the content view, which is how the tests
// assert a host was removed.
std::ptrdiff_t indexOf(const FakeContainerView& content, const View* view) {
    auto it = std::find_if(content.subviews.begin(), content.subviews.end(),
                           [&](const auto& subview) { return subview.get() == view; });
    return it == content.subviews.end() ? -1 : it - content.subviews.begin();
}

TEST_F(MainWindowTest, TheSurfaceHostLiesAboveItsWebViewAndGoesWithIt) {
    std::vector<std::shared_ptr<RecordingBrowserBridge>> made;
    bridges.makeBrowserBridge = [&](const std::shared_ptr<WebView>&, const BrowserBridgeRequest&) {
        made.push_back(std::make_shared<RecordingBrowserBridge>());
        return made.back();
    };
    auto window = makeWindow();
    window->engineManager.reset();  // the bridge then goes without an installation directory
    // The third argument set means the browser is wanted, so one bridge is made for this load.
    window->loadConnection(std::nullopt, kEngine, true, false);
    ASSERT_EQ(made.size(), 1u);
    auto& content = *nativeWindow(*window).content;
    const auto webViewAt = indexOf(content, &webView(*window));
    const auto hostAt = indexOf(content, made[0]->host.get());
    ASSERT_GE(webViewAt, 0);
    // A later subview index means drawn above, so the host must come after the web view.
    EXPECT_GT(hostAt, webViewAt);

    // A rebuild for another load tears the old bridge and its host down with the web view.
    window->loadConnection(std::nullopt, kEngine, true, false);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->invalidated);
    EXPECT_EQ(indexOf(content, made[0]->host.get()), -1);
    // The new bridge's host again sits above the new web view.
    EXPECT_GT(indexOf(content, made[1]->host.get()), indexOf(content, &webView(*window)));

    // Without the browser there is no host at all.
    window->loadConnection(std::nullopt, kEngine, false, false);
    // Without the browser no bridge is made, and the previous host is no longer a subview.
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(indexOf(content, made[1]->host.get()), -1);

    // Closing the window takes the host away too.
    window->loadConnection(std::nullopt, kEngine, true, false);
    ASSERT_EQ(made.size(), 3u);
    // Closing through the native window, not the main window object, still invalidates the current
    // bridge and removes its host.
    nativeWindow(*window).close();
    EXPECT_TRUE(made[2]->invalidated);
    EXPECT_EQ(indexOf(content, made[2]->host.get()), -1);
}

TEST_F(MainWindowTest, TheSplashTheRecoveryViewAndMiniaturizingHideTheSurfaces) {
    std::shared_ptr<RecordingBrowserBridge> bridge;
    bridges.makeBrowserBridge = [&](const std::shared_ptr<WebView>&, const BrowserBridgeRequest&) {
        bridge = std::make_shared<RecordingBrowserBridge>();
        return bridge;
    };
    auto window = makeWindow();
    window->engineManager.reset();  // the bridge then goes without an installation directory
    window->loadConnection(std::nullopt, kEngine, true, false);
    ASSERT_TRUE(bridge);
    // Yields nullopt until the bridge has been told anything, so each check sees only the most
    // recent visibility.
    const auto last = [&] { return bridge->surfacesVisible.empty() ? std::optional<bool>() : bridge->surfacesVisible.back(); };

    // Showing the window makes surfaces visible; miniaturizing hides them and deminiaturizing
    // shows them again.
    window->showWindow();
    EXPECT_EQ(last(), true);
    nativeWindow(*window).miniaturize();
    EXPECT_EQ(last(), false);
    nativeWindow(*window).deminiaturize();
    EXPECT_EQ(last(), true);
    window->showSplash();
    EXPECT_EQ(last(), false);
    window->showWindow();
    // Recovery hides the surfaces even right after the window was shown.
    window->showRecovery(false, false, false);
    EXPECT_EQ(last(), false);
}

}  // namespace

namespace {

// The argument to reloadEnginePage says whether the reload came from the keyboard shortcut; false
// is the menu item chosen with the mouse.
TEST_F(MainWindowTest, AReloadShortcutWhileTheNativeBrowserHasTheKeyboardLeavesTheEnginePage) {
    std::shared_ptr<RecordingBrowserBridge> bridge;
    bridges.makeBrowserBridge = [&](const std::shared_ptr<WebView>&, const BrowserBridgeRequest&) {
        bridge = std::make_shared<RecordingBrowserBridge>();
        return bridge;
    };
    auto window = makeWindow();
    window->engineManager.reset();
    window->loadConnection(std::nullopt, kEngine, true, false);
    window->showEnginePage(kEngine);
    auto& view = webView(*window);
    // Finishing the navigation and answering the marker with true is what lets canReloadEnginePage
    // hold.
    view.finish(view.startNavigation(kEngine));
    answerMarker(Json(true));
    ASSERT_TRUE(window->canReloadEnginePage());
    ASSERT_NE(bridge, nullptr);
    auto& native = nativeWindow(*window);
    // Reloads are counted by the requests the web view has loaded.
    const auto loads = [&] { return view.loadedRequests.size(); };

    // With the browser's host holding the keyboard, the shortcut reload is ignored, so the Engine
    // page stays as it is.
    native.firstResponder = bridge->host.get();
    const auto before = loads();
    window->reloadEnginePage(true);
    EXPECT_EQ(loads(), before);
    window->reloadEnginePage(false);  // the same item chosen with the mouse
    EXPECT_EQ(loads(), before + 1);
    native.firstResponder = &view;  // the Engine page has the keyboard
    window->reloadEnginePage(true);
    EXPECT_EQ(loads(), before + 2);
}

}  // namespace
