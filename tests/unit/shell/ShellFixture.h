// A ShellController over fake ports in virtual time: fake application, alerts and web
// views, connections in fake user defaults, and an EngineManager over a real (temporary)
// installation directory whose processes, tool runs and liveness answers the test decides.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Uuid.h"
#include "base/VirtualEventLoop.h"
#include "connections/EngineConnectionProbe.h"
#include "connections/EngineConnectionStore.h"
#include "engine/EngineManager.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeConnectionWindow.h"
#include "fakes/FakeDirectoryLocks.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeMainMenu.h"
#include "fakes/FakeProcessExitWatcher.h"
#include "fakes/FakeProcessLauncher.h"
#include "fakes/FakeProcessTable.h"
#include "fakes/FakeSessionLogout.h"
#include "fakes/FakeStatusBar.h"
#include "fakes/FakeUpdater.h"
#include "fakes/FakeUpdaterUserDriver.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeWorkQueue.h"
#include "fakes/FakeWebView.h"
#include "platform/ToolPaths.h"
#include "shell/ShellController.h"

namespace pellora::testing {

// The local Engine as the manager sees it: an installation on disk listening on 9811; its
// server runs when `alive`, its tool's "start" answers `startScript` (and brings the server
// up when it exits 0), and its liveness URL answers while `ready`. The bundle's payload
// (version `payloadVersion`, installed version in VERSION) unpacks, as `tar` runs, into a
// release whose installer prints `installerOutput`, exits with `installerStatus` and, on
// success, leaves a complete installation of the payload's version in its target.
class FakeLocalEngine {
public:
    FakeLocalEngine() {
        std::filesystem::create_directories(installDir / "bin");
        std::ofstream(installDir / "bin" / "pellora") << "#!/bin/sh\n";
        std::ofstream(installDir / ".env") << "PORT=9811\n";
        std::ofstream(installDir / "VERSION") << kPayloadVersion << "\n";
        std::filesystem::create_directories(payloadDir);
        std::ofstream(payloadDir / "engine-payload-arm64.tar.gz") << "archive";
        std::ofstream(payloadDir / "install.sh") << "#!/bin/sh\n";
        std::ofstream(payloadDir / "engine-payload-version.txt") << kPayloadVersion << "\n";
        launcher->respond = [this](const LaunchSpec& spec) { return answer(spec); };
        http->respond = [this](const HttpRequest&) {
            return ready ? FakeHttpClient::status(200) : FakeHttpClient::failure(-1004, "Could not connect");
        };
        EngineManager::Ports ports;
        // A record for the id pgrep names, so discovery can take its start time; it runs from
        // outside the installation so that process-tree checks still find nothing.
        processTable->add(100, 1, "/usr/bin/node");
        ports.processTable = processTable;
        ports.launcher = launcher;
        ports.http = http;
        ports.utilityQueue = queue;
        ports.locator = InstallLocator::production();
        ports.locator.environment = [this] {
            return std::map<std::string, std::string>{{"PELLORA_DIR", installDir.string()}, {"PATH", "/usr/bin"}};
        };
        ports.locator.homeDirectory = [this] { return home; };
        ports.temporaryDirectory = home;
        manager = std::make_shared<EngineManager>(std::move(ports));
    }
    ~FakeLocalEngine() { std::filesystem::remove_all(home); }

    static constexpr const char* kURL = "http://localhost:9811";
    static constexpr const char* kPayloadVersion = "2.0.0";

    // The payload sync over this engine's launcher; its file copies run inline.
    std::shared_ptr<EngineSync> makeSync() {
        EngineSync::Ports ports;
        ports.payloadDirectory = payloadDir;
        ports.runner = std::make_shared<StartupProcess>(launcher, processTable, queue);
        ports.fileQueue = queue;
        ports.temporaryDirectory = home / "tmp";
        ports.locks = std::make_shared<FakeDirectoryLocks>();
        ports.environment = [] { return Environment{{"PATH", "/usr/bin"}}; };
        return std::make_shared<EngineSync>(std::move(ports));
    }

    bool alive = false;
    bool ready = false;
    FakeProcessLauncher::Script startScript;
    std::vector<std::vector<std::string>> toolRuns;
    std::vector<std::vector<std::string>> installerRuns;
    std::string installerOutput;
    std::int32_t installerStatus = 0;

    std::filesystem::path home = std::filesystem::temp_directory_path() / ("shell-test-" + makeUuidString());
    std::filesystem::path installDir = home / "pellora";
    std::filesystem::path payloadDir = home / "Pellora.app/Contents/Resources/engine-payload";
    std::shared_ptr<FakeProcessTable> processTable = std::make_shared<FakeProcessTable>();
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<FakeWorkQueue> queue = std::make_shared<FakeWorkQueue>();
    std::shared_ptr<EngineManager> manager;

private:
    // What a successful installer leaves in its "--dir" target.
    void install(const std::vector<std::string>& arguments) {
        auto dir = std::find(arguments.begin(), arguments.end(), "--dir");
        std::filesystem::path target = *(dir + 1);
        std::filesystem::create_directories(target / "bin");
        std::ofstream(target / "bin" / "pellora") << "#!/bin/sh\n";
        std::ofstream(target / ".env") << "PORT=9811\n";
        std::ofstream(target / "VERSION") << kPayloadVersion << "\n";
    }

    FakeProcessLauncher::Script answer(const LaunchSpec& spec) {
        FakeProcessLauncher::Script script;
        if (spec.executable == toolpaths::kPgrep) {
            if (alive && spec.arguments.at(1).ends_with("server\\.js")) script.standardOutput = "100\n";
            script.status = script.standardOutput.empty() ? 1 : 0;
        } else if (spec.executable == (installDir / "bin" / "pellora").string()) {
            toolRuns.push_back(spec.arguments);
            script = startScript;
            if (script.status == 0 && !script.launchError) alive = true;
        } else if (spec.executable == toolpaths::kTar) {
            std::filesystem::create_directories(std::filesystem::path(spec.arguments.at(3)) / "pellora-engine");
            std::ofstream(std::filesystem::path(spec.arguments.at(3)) / "pellora-engine" / "install.sh") << "#!/bin/sh\n";
        } else if (spec.executable.ends_with("/pellora-engine/install.sh")) {
            installerRuns.push_back(spec.arguments);
            script.standardOutput = installerOutput;
            script.status = installerStatus;
            if (installerStatus == 0) install(spec.arguments);
        }
        return script;
    }
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest() { UserDefaults::setStandard(&defaults); }
    ~ShellTest() override {
        controller.reset();
        // The controller's end cancels its tasks; let them finish unwinding on the loop.
        loop.runUntilIdle();
        UserDefaults::setStandard(nullptr);
    }

    std::shared_ptr<ShellController> makeController() {
        ShellEnvironment environment{application, alerts,
                                     MainWindowEnvironment{application, webViews, bundle, texts, bridges},
                                     handshake, [this] { return connectionWindow; }};
        environment.statusBar = statusBar;
        environment.engineSync = engine.makeSync();
        environment.legacyMigration = makeMigration();
        environment.sessionLogout = sessionLogout;
        environment.processExitWatcher = exitWatcher;
        environment.mainMenu = mainMenu;
        environment.makeUpdater = makeUpdater;
        environment.makeStandardUpdateDriver = [this](std::shared_ptr<UpdaterVersionDisplaying>) {
            return updateWindows;
        };
        environment.isLoginItemEnabled = isLoginItemEnabled;
        auto made = std::make_shared<ShellController>(environment, connections, engine.manager);
        made->statusObserver = [this](ShellStatus status) { statuses.push_back(status); };
        return made;
    }

    // The legacy migration in the engine's home; its commands go to the engine's launcher
    // and its pause is only recorded.
    std::shared_ptr<LegacyMigration> makeMigration() {
        LegacyMigration::Ports ports;
        ports.homeDirectory = [this] { return engine.home; };
        ports.propertyList = InstallLocator::production().propertyList;
        ports.launcher = engine.launcher;
        ports.processTable = std::make_shared<FakeProcessTable>();
        ports.queue = std::make_shared<FakeWorkQueue>();
        ports.pause = [this](std::chrono::milliseconds delay) { migrationPauses.push_back(delay); };
        ports.application = &application;
        ports.alerts = &alerts;
        return std::make_shared<LegacyMigration>(std::move(ports));
    }

    // Saves a remote connection; it becomes the default when `makeDefault`.
    EngineConnection addConnection(const std::string& name, bool makeDefault = false) {
        EngineConnection connection{makeUuidString(), name, "https://" + name + ".example", std::nullopt};
        connection = connections.upsert(connection);
        if (makeDefault) connections.state().defaultID = connection.id;
        return connection;
    }

    // Runs the loop, moving virtual time in 10 ms steps, until `done` holds or `budget` passed.
    bool settle(const std::function<bool()>& done, Duration budget = std::chrono::seconds(120)) {
        for (Duration spent{0};; spent += std::chrono::milliseconds(10)) {
            loop.runUntilIdle();
            if (done()) return true;
            if (spent >= budget) return false;
            loop.advance(std::chrono::milliseconds(10));
        }
    }
    // Runs `task` on the loop until it ends; false when it did not end within `budget`.
    bool runToEnd(Task<void> task, Duration budget = std::chrono::seconds(120)) {
        auto done = std::make_shared<bool>(false);
        spawn([](Task<void> inner, std::shared_ptr<bool> flag) -> Task<void> {
            co_await std::move(inner);
            *flag = true;
        }(std::move(task), done));
        return settle([&] { return *done; }, budget);
    }

    FakeNativeWindow& native(const MainWindow& window) { return dynamic_cast<FakeNativeWindow&>(*window.window); }
    FakeWebView& web(const MainWindow& window) { return dynamic_cast<FakeWebView&>(*window.webView); }
    // The URL of the last request the window's web view loaded; empty when none.
    std::string lastLoadedURL(const MainWindow& window) {
        if (!window.webView) return {};
        const auto& requests = web(window).loadedRequests;
        return requests.empty() ? std::string() : requests.back().url;
    }
    // Whether the window ever loaded the splash page (file or inline fallback).
    bool showedSplash(const MainWindow& window) {
        return window.webView &&
               (!web(window).loadedFiles.empty() || !web(window).loadedHTML.empty());
    }

    VirtualEventLoop loop;
    MainLoopScope loopScope{loop};
    LogCapture log;
    FakeUserDefaults defaults;
    FakeApplication application;
    FakeAlerts alerts;
    std::shared_ptr<FakeStatusBar> statusBar = std::make_shared<FakeStatusBar>();
    std::shared_ptr<FakeSessionLogout> sessionLogout = std::make_shared<FakeSessionLogout>();
    std::shared_ptr<FakeProcessExitWatcher> exitWatcher = std::make_shared<FakeProcessExitWatcher>();
    std::shared_ptr<FakeMainMenu> mainMenu = std::make_shared<FakeMainMenu>();
    // Empty: the application offers no updates.
    std::function<std::unique_ptr<Updater>(UpdaterUserDriver&, UpdaterDelegate&)> makeUpdater;
    std::shared_ptr<FakeUpdaterUserDriver> updateWindows = std::make_shared<FakeUpdaterUserDriver>();
    std::function<bool()> isLoginItemEnabled;
    FakeWebViewFactory webViews;
    FakeBundleInfo bundle;
    RecoveryTexts texts{std::nullopt};
    WindowBridges bridges;
    // Remote Engines answer through `remoteHttp`; a test may replace `handshake` outright.
    std::shared_ptr<FakeHttpClient> remoteHttp = std::make_shared<FakeHttpClient>();
    EngineConnectionProbe probe{*remoteHttp};
    std::function<Task<DesktopHandshake>(const std::string&)> handshake =
        [this](const std::string& origin) { return probe.verify(origin); };
    EngineConnectionStore connections{defaults};
    FakeLocalEngine engine;
    std::vector<ShellStatus> statuses;
    std::shared_ptr<FakeConnectionWindow> connectionWindow = std::make_shared<FakeConnectionWindow>();
    std::vector<std::chrono::milliseconds> migrationPauses;
    std::shared_ptr<ShellController> controller;
};

}  // namespace pellora::testing
