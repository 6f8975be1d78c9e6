// A MainWindow over fake ports in virtual time, with an owner that records recovery
// requests and a page bridge that records external links.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/VirtualEventLoop.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeFilePanels.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWorkQueue.h"
#include "fakes/FakeWebView.h"
#include "engine/EngineManager.h"
#include "windows/MainWindow.h"

namespace pellora::testing {

class RecordingOwner final : public MainWindowOwner {
public:
    std::shared_ptr<MainWindow> currentWindow() override { return current.lock(); }
    void setLastActiveWindow(const std::shared_ptr<MainWindow>& window) override { lastActive = window; }
    Task<void> recoverWindow(std::weak_ptr<MainWindow>) override {
        recoverTimes.push_back(std::chrono::duration_cast<std::chrono::seconds>(EventLoop::main().uptime()).count());
        if (recovery) co_await recovery();
    }
    void showConnectionsPanel(const std::shared_ptr<MainWindow>& window) override { panelFor = window; }
    void windowDidClose(const std::shared_ptr<MainWindow>& window) override { closed.push_back(window); }

    std::weak_ptr<MainWindow> current;
    std::weak_ptr<MainWindow> lastActive;
    std::weak_ptr<MainWindow> panelFor;
    std::vector<long long> recoverTimes;
    // What each recovery does after it is recorded; empty: it ends at once.
    std::function<Task<void>()> recovery;
    std::vector<std::shared_ptr<MainWindow>> closed;
};

class RecordingPageBridge final : public PageBridge {
public:
    void invalidate() override { valid = false; }
    void openExternal(const std::string& url, bool userGesture) override {
        opened.push_back(url);
        gestures.push_back(userGesture);
    }
    bool valid = true;
    std::vector<std::string> opened;
    std::vector<bool> gestures;
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest();
    ~MainWindowTest() override;

    std::shared_ptr<MainWindow> makeWindow(bool compact = false);
    // A window whose first Engine load is running behind the connecting view.
    std::shared_ptr<MainWindow> windowLoadingEngine(const std::string& url = kEngine);
    // Answers the oldest pending marker check.
    void answerMarker(Json value);
    FakeWebView& webView(const MainWindow& window);
    FakeNativeWindow& nativeWindow(const MainWindow& window);
    std::vector<std::string> recoveryTexts(const MainWindow& window);

    static constexpr const char* kEngine = "http://localhost:9700";

    VirtualEventLoop loop;
    MainLoopScope loopScope{loop};
    FakeUserDefaults defaults;
    FakeApplication application;
    FakeWebViewFactory webViews;
    FakeBundleInfo bundle;
    RecoveryTexts texts{std::nullopt};
    // The bundle's recovery texts in every language.
    RecoveryTexts resourceTexts{std::filesystem::path(PELLORA_SOURCE_DIR) / "resources" / "connection-recovery.json"};
    // The texts the next window made is built with.
    const RecoveryTexts* windowTexts = &texts;
    WindowBridges bridges;
    FakeAlerts alerts;
    FakeFilePanels filePanels;
    std::shared_ptr<FakeWorkQueue> fileQueue = std::make_shared<FakeWorkQueue>();
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<RecordingPageBridge> pageBridge;
    std::shared_ptr<EngineManager> manager;
};

}  // namespace pellora::testing
