/*
 * Builds the shared MainWindowTest state and the windows the tests drive. The constructor installs
 * the fake defaults and captures each page bridge a window requests. makeWindow binds each new
 * window to the recording owner and the engine manager, loads the local connection and shows the
 * window. The helpers reach through a window to its fake web view, its fake native window and its
 * recovery texts.
 */
#include "MainWindowFixture.h"

namespace pellora::testing {

MainWindowTest::MainWindowTest() {
    UserDefaults::setStandard(&defaults);
    manager = std::make_shared<EngineManager>(EngineManager::Ports{});
    // Each web view build replaces pageBridge, so it always holds the bridge of the newest view.
    bridges.makePageBridge = [this](WebView&, const PageBridgeRequest&) {
        pageBridge = std::make_shared<RecordingPageBridge>();
        return pageBridge;
    };
}

MainWindowTest::~MainWindowTest() {
    // Closed windows cancel their tasks; let them finish unwinding on the loop.
    loop.runUntilIdle();
    UserDefaults::setStandard(nullptr);
}

std::shared_ptr<MainWindow> MainWindowTest::makeWindow(bool compact) {
    // windowTexts is read when the window is made, so a test must point it at other texts before
    // calling this.
    auto window = MainWindow::create(MainWindowEnvironment{application, webViews, bundle, *windowTexts, bridges, &alerts, &filePanels, fileQueue}, compact);
    window->owner = owner;
    window->engineManager = manager;
    window->loadConnection(std::nullopt, kEngine, false, false);
    window->showWindow();
    return window;
}

std::shared_ptr<MainWindow> MainWindowTest::windowLoadingEngine(const std::string& url) {
    auto window = makeWindow();
    window->showEnginePage(url);
    return window;
}

void MainWindowTest::answerMarker(Json value) {
    auto view = webViews.last();
    view->answerEvaluation(ScriptResult{std::move(value), std::nullopt});
}

FakeWebView& MainWindowTest::webView(const MainWindow& window) {
    return dynamic_cast<FakeWebView&>(*window.webView);
}

FakeNativeWindow& MainWindowTest::nativeWindow(const MainWindow& window) {
    return dynamic_cast<FakeNativeWindow&>(*window.window);
}

std::vector<std::string> MainWindowTest::recoveryTexts(const MainWindow& window) {
    if (!window.recoveryView) return {};
    return visibleTexts(*window.recoveryView);
}

}  // namespace pellora::testing
