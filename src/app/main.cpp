// The entry point: decides between test host and application, wires the real ports
// together, installs the application delegate and runs the application.
#include <gtk/gtk.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "base/EventLoop.h"
#include "base/Log.h"
#include "bridge/BrowserBridgeHandler.h"
#include "bridge/BrowserBridgeScript.h"
#include "browser/BrowserRuntime.h"
#include "connections/EngineConnectionProbe.h"
#include "connections/EngineConnectionStore.h"
#include "engine/EngineManager.h"
#include "engine/EngineSync.h"
#include "engine/LegacyMigration.h"
#include "engine/StartupProcess.h"
#include "platform/linux/net/CurlHttpClient.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/glib/GLibTerminationSignals.h"
#include "platform/linux/glib/GioWorkspace.h"
#include "platform/linux/glib/PidfdExitWatcher.h"
#include "platform/linux/gtk/GtkAlerts.h"
#include "platform/linux/gtk/GtkApplicationPort.h"
#include "platform/linux/gtk/GtkConnectionWindow.h"
#include "platform/linux/gtk/GtkDesktopIntegration.h"
#include "platform/linux/gtk/GtkFilePanels.h"
#include "platform/linux/gtk/GtkMainMenu.h"
#include "platform/linux/gtk/GtkUpdateWindows.h"
#include "platform/linux/store/BackgroundFileWriter.h"
#include "platform/linux/store/LinuxBundleInfo.h"
#include "platform/posix/LinuxProcessLauncher.h"
#include "platform/posix/LinuxProcessTable.h"
#include "platform/posix/PosixDirectoryLocks.h"
#include "platform/posix/XdgAutostartLoginItem.h"
#include "platform/XdgPlaces.h"
#include "platform/linux/store/PlistUserDefaults.h"
#include "platform/linux/gtk/GtkSessionLogout.h"
#include "platform/linux/dbus/SniStatusBar.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"
#include "platform/linux/webkit/WebKitBrowserEngine.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "platform/linux/webkit/WebKitWebViewFactory.h"
#include "shell/AppDelegate.h"
#include "shell/LoginItem.h"
#include "shell/ShellController.h"
#include "shell/TerminalCommand.h"
#include "texts/DesktopLanguage.h"
#include "texts/RecoveryTexts.h"
#include "uninstall/UninstallCoordinator.h"
#include "update/StandardUpdater.h"
#include "windows/BridgeHandler.h"
#include "windows/WindowBridges.h"

using namespace pellora;

namespace {

// A test runner hosting the application: only the presence of either variable counts.
bool isTestHost() {
    return std::getenv("XCTestConfigurationFilePath") != nullptr || std::getenv("XCTestBundlePath") != nullptr;
}

// The ports the local Engine's owners share.
struct EnginePorts {
    std::shared_ptr<ProcessTable> processTable = std::make_shared<LinuxProcessTable>();
    std::shared_ptr<ProcessLauncher> launcher = std::make_shared<LinuxProcessLauncher>();
    std::shared_ptr<WorkQueue> utilityQueue;
    // Where the installer's blocking runs wait.
    std::shared_ptr<WorkQueue> standardQueue;
    InstallLocator locator = InstallLocator::production();
};

std::shared_ptr<EngineManager> makeEngineManager(const EnginePorts& engine, std::shared_ptr<HttpClient> http) {
    EngineManager::Ports ports;
    ports.processTable = engine.processTable;
    ports.launcher = engine.launcher;
    ports.http = std::move(http);
    ports.utilityQueue = engine.utilityQueue;
    ports.locator = engine.locator;
    return std::make_shared<EngineManager>(std::move(ports));
}

std::shared_ptr<EngineSync> makeEngineSync(const EnginePorts& engine, const BundleInfo& bundle) {
    EngineSync::Ports ports;
    ports.payloadDirectory = bundle.resourcesPath() / "engine-payload";
    ports.runner = std::make_shared<StartupProcess>(engine.launcher, engine.processTable, engine.standardQueue);
    ports.fileQueue = engine.utilityQueue;
    ports.temporaryDirectory = std::filesystem::temp_directory_path();
    ports.locks = std::make_shared<PosixDirectoryLocks>();
    ports.environment = engine.locator.environment;
    return std::make_shared<EngineSync>(std::move(ports));
}

std::shared_ptr<LegacyMigration> makeLegacyMigration(const EnginePorts& engine, Application& application,
                                                     Alerts& alerts) {
    LegacyMigration::Ports ports;
    ports.homeDirectory = engine.locator.homeDirectory;
    ports.propertyList = engine.locator.propertyList;
    ports.launcher = engine.launcher;
    ports.processTable = engine.processTable;
    ports.queue = engine.utilityQueue;
    ports.pause = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    ports.application = &application;
    ports.alerts = &alerts;
    return std::make_shared<LegacyMigration>(std::move(ports));
}

// A test host shows nothing, so it needs no display: it runs until it is terminated.
int runTestHost() {
    GLibEventLoop loop;
    MainLoopScope loopScope(loop);
    GtkApplicationPort application;
    application.setActivationPolicy(ActivationPolicy::prohibited);
    // Terminated from outside, it ends its run loop and exits like any other run.
    GLibTerminationSignals terminationSignals;
    terminationSignals.watch([&application](const std::string&) { application.terminate(); });
    loop.post([] { logLine("[shell] running as a test host"); });
    application.run();
    return 0;
}

// What the uninstall needs of the system; the shell controller adds its own parts.
UninstallCoordinator::Ports makeUninstallPorts(const EnginePorts& engine, std::shared_ptr<WorkQueue> queue,
                                               const BundleInfo& bundle, const GtkDesktopIntegration& desktop,
                                               LoginItem& loginItem) {
    UninstallCoordinator::Ports ports;
    ports.unregisterLoginItem = [&loginItem] { return loginItem.unregisterLoginItem(); };
    ports.desktopLanguage = [] { return desktopLanguage(); };
    ports.launcher = engine.launcher;
    ports.administrator = {engine.launcher, std::move(queue)};
    ports.bundlePath = bundle.bundlePath();
    ports.home = XdgPlaces::current().home();
    ports.temporaryDirectory = std::filesystem::temp_directory_path();
    ports.desktopFiles = desktop.launcherEntry().installedFiles();
    ports.processId = ::getpid();
    return ports;
}

// After an update: the new bundle's executable replaces this process, once everything of
// this run is gone (its single-instance channel above all). When it cannot start, the
// previous bundle is put back and started instead.
int relaunchInto(const std::filesystem::path& executable, const std::filesystem::path& bundlePath) {
    logLine("[update] Relaunching into " + executable.string());
    const std::string program = executable.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
    logLine("[update] The new version could not start (" + std::string(std::strerror(errno)) +
            "); restoring the previous one.");
    try {
        UpdateInstaller(bundlePath).restorePrevious();
        ::execv(program.c_str(), arguments);
        logLine("[update] The previous version could not start either: " + std::string(std::strerror(errno)));
    } catch (const std::exception& error) {
        logLine("[update] " + describeError(error));
    }
    return 1;
}

// The application's run; sets `relaunch` when an update asks to start its new version.
int runApplication(std::optional<std::filesystem::path>& relaunch) {
    GtkDesktopIntegration::nameProgram();
    if (!gtk_init_check(nullptr, nullptr)) {
        logLine("[shell] cannot open a display; Pellora needs one (run it under Xvfb without a screen)");
        return 1;
    }
    GtkApplicationPort::useLightAppearance();
    GLibEventLoop loop;
    MainLoopScope loopScope(loop);
    // The native browser starts before the application runs; a failed start leaves the
    // application without it, and its commands say why. The main loop drives WebKit, so
    // nothing pumps it.
    WebKitBrowserEngine browserEngine;
    // Session files are written on writer threads: a page's saves never wait for the disk.
    BrowserRuntime browserRuntime(browserEngine, loop, BrowserRuntime::standardRootCachePath(),
                                  BackgroundFileWriter::atomicFiles(0600));
    const bool browserStarted = browserRuntime.start();
    GtkApplicationPort application;
    auto mainMenu = std::make_shared<GtkMainMenu>(application);

    PlistUserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    LinuxBundleInfo bundle;
    GtkDesktopIntegration desktop(bundle, XdgPlaces::current());
    RecoveryTexts recoveryTexts(bundle.resourcePath("connection-recovery", "json"));
    WebKitWebViewFactory webViews(WebKitWebViewFactory::standardDirectories(bundle.bundlePath()));
    webViews.warmUp();  // the first window's page need not wait for its web process
    GtkAlerts alerts;
    GtkFilePanels filePanels;
    XdgAutostartLoginItem autostart(XdgPlaces::current().path(XdgPlace::autostart), bundle.executablePath());
    LoginItem loginItem(autostart, alerts);
    GioWorkspace workspace;
    WindowBridges bridges;
    auto statusBar = std::make_shared<SniStatusBar>(
        SniStatusItem::ThemedIcon{DesktopEntryInstaller::kSymbolicIconName, desktop.iconThemePath().string()});
    auto sessionLogout = std::make_shared<GtkSessionLogout>(application.gtkApplication());
    // The session is about to end: a terminate request, so the quit confirmation shows.
    sessionLogout->onSessionEnding([&application] { application.terminate(); });
    auto http = std::make_shared<CurlHttpClient>();
    EngineConnectionProbe probe(*http);
    BridgeHandler::provide(bridges, bundle, workspace);
    bridges.browserBridgeScript = BrowserBridgeScript::make;
    // Agent searches run the local Engine's search tool; each reads its answer on a worker.
    LinuxProcessLauncher searchLauncher;
    ThreadWorkQueue searchQueue(WorkQueue::Priority::utility);
    bridges.makeBrowserBridge = [&](const std::shared_ptr<WebView>& webView,
                                    const BrowserBridgeRequest& request) -> std::shared_ptr<BrowserBridge> {
        return BrowserBridgeHandler::install(
            webView, std::make_shared<GtkBrowserSurfaceHost>(), request,
            BrowserBridgeHandler::Environment{browserRuntime, workspace, searchLauncher, searchQueue,
                                              InstallLocator::production().environment,
                                              XdgPlaces::current().path(XdgPlace::applicationSupport)});
    };
    // Created when launching finishes, like the controller that uses it.
    std::optional<EngineConnectionStore> connections;
    // Owned here so that its workers are cancelled and joined before anything they were
    // given goes (and before the loop they report to).
    auto utilityQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::utility);
    auto standardQueue = std::make_shared<ThreadWorkQueue>(WorkQueue::Priority::standard);
    desktop.installLauncherEntry(*utilityQueue);

    AppDelegate delegate(
        application,
        [&] {
            EnginePorts engine;
            engine.utilityQueue = utilityQueue;
            engine.standardQueue = standardQueue;
            ShellEnvironment environment{application, alerts,
                                         MainWindowEnvironment{application, webViews, bundle, recoveryTexts, bridges,
                                                               &alerts, &filePanels, utilityQueue}};
            environment.remoteHandshake = [&probe](const std::string& origin) { return probe.verify(origin); };
            environment.makeConnectionWindow = [] { return std::make_shared<GtkConnectionWindow>(); };
            environment.statusBar = statusBar;
            environment.engineSync = makeEngineSync(engine, bundle);
            environment.legacyMigration = makeLegacyMigration(engine, application, alerts);
            environment.sessionLogout = sessionLogout;
            environment.processExitWatcher = std::make_shared<PidfdExitWatcher>();
            environment.mainMenu = mainMenu;
            environment.toggleLoginItem = [&loginItem] { return loginItem.toggleLoginItem(); };
            environment.isLoginItemEnabled = [&loginItem] { return loginItem.isLoginItemEnabled(); };
            auto terminalCommand =
                std::make_shared<TerminalCommand>(TerminalCommand::Ports{&alerts, engine.launcher, utilityQueue});
            environment.enableTerminalCommand = [terminalCommand](const std::filesystem::path& installDir) {
                terminalCommand->enableTerminalCommand(installDir);
            };
            environment.uninstall = makeUninstallPorts(engine, utilityQueue, bundle, desktop, loginItem);
            environment.makeUpdater = [&](UpdaterUserDriver& driver, UpdaterDelegate& updateDelegate) {
                return std::make_unique<StandardUpdater>(SignedFeedUpdater::create({http, utilityQueue}, bundle), driver,
                                                         updateDelegate, defaults, StandardUpdater::Schedule{});
            };
            environment.makeStandardUpdateDriver = [&bundle](std::shared_ptr<UpdaterVersionDisplaying> display) {
                return std::make_shared<GtkUpdateWindows>(
                    "Pellora", bundle.infoString("CFBundleShortVersionString").value_or(""), std::move(display));
            };
            environment.relaunchInto = [&relaunch](const std::filesystem::path& executable) { relaunch = executable; };
            connections.emplace(defaults);
            return std::make_shared<ShellController>(environment, *connections, makeEngineManager(engine, http));
        },
        [&browserRuntime] { browserRuntime.shutdown(); });
    application.setDelegate(&delegate);
    // A shutdown or log-out that will not wait: quit without a dialog, stopping the Engine.
    GLibTerminationSignals terminationSignals;
    terminationSignals.watch([&](const std::string& name) {
        logLine("[shell] Received " + name + "; quitting without confirmation.");
        delegate.quitNow();
    });
    application.run();
    application.setDelegate(nullptr);
    if (browserStarted) browserRuntime.shutdown();
    UserDefaults::setStandard(nullptr);
    return 0;
}

}  // namespace

int main() {
    if (isTestHost()) return runTestHost();
    std::optional<std::filesystem::path> relaunch;
    const int status = runApplication(relaunch);
    if (relaunch) return relaunchInto(*relaunch, LinuxBundleInfo().bundlePath());
    return status;
}
