// The application's central object: owns the Engine windows, the saved connections, the
// local Engine's manager and the startup presentation; connects windows to their Engine,
// reports startup failures and manages the window set.
//
// Main thread only. One per process, created by the application delegate when launching
// finishes and alive until the process ends. Windows hold it weakly (as their owner).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "base/WakeableSleep.h"
#include "connections/DesktopHandshake.h"
#include "connections/EngineConnectionStore.h"
#include "connections/EngineConnectionsPanel.h"
#include "engine/EngineManager.h"
#include "engine/EngineSync.h"
#include "engine/LegacyMigration.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/MainMenu.h"
#include "platform/ProcessExitWatcher.h"
#include "platform/SessionLogout.h"
#include "platform/StatusItem.h"
#include "shell/QuitCoordinator.h"
#include "shell/ShellStatus.h"
#include "shell/TrayController.h"
#include "texts/LocalizedText.h"
#include "update/UpdateController.h"
#include "update/UpdateHooks.h"
#include "update/UpdatePhase.h"
#include "update/UpdateResumeStore.h"
#include "uninstall/UninstallCoordinator.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowOwner.h"
#include "windows/StartupPresentation.h"

namespace pellora {

// What the controller is built with; owned by the application delegate's creator.
struct ShellEnvironment {
    Application& application;
    Alerts& alerts;
    MainWindowEnvironment windows;
    // Verifies a remote Engine at its canonical origin and answers its handshake, or throws
    // ConnectionError or the transport's error. Empty: remote windows show their recovery view.
    std::function<Task<DesktopHandshake>(const std::string& origin)> remoteHandshake;
    // Makes the connections panel's window (once, when the panel is first used).
    std::function<std::shared_ptr<ConnectionWindow>()> makeConnectionWindow;
    // The desktop's status area; none on a desktop without one.
    std::shared_ptr<StatusBar> statusBar;
    // Held while the local Engine runs, so that a log-out first asks to quit; none when the
    // desktop has no session manager to ask.
    std::shared_ptr<SessionLogout> sessionLogout;
    // The login item: toggles it and answers whether it is on. Empty until it exists.
    std::function<bool()> toggleLoginItem;
    std::function<bool()> isLoginItemEnabled;
    // Links the command-line tool of the installation at the given directory onto the PATH.
    std::function<void(const std::filesystem::path& installDir)> enableTerminalCommand;
    // Tells the supervision the moment the Engine's server ends; none: it polls only.
    std::shared_ptr<ProcessExitWatcher> processExitWatcher;
    // Installs or upgrades the local Engine from the bundled payload.
    std::shared_ptr<EngineSync> engineSync;
    // Finds and retires an installation that ran as a background service.
    std::shared_ptr<LegacyMigration> legacyMigration;
    // The application's menu bar; none where the application shows no menus.
    std::shared_ptr<MainMenu> mainMenu;
    // The update framework: its updater working through a user driver and answering to a
    // delegate, and its standard windows, which ask the given display how to show versions.
    // Empty: the application offers no updates.
    std::function<std::unique_ptr<Updater>(UpdaterUserDriver&, UpdaterDelegate&)> makeUpdater;
    std::function<std::shared_ptr<UpdaterUserDriver>(std::shared_ptr<UpdaterVersionDisplaying>)>
        makeStandardUpdateDriver;
    // Remembers the executable that starts once the application has ended for an update.
    std::function<void(const std::filesystem::path& executable)> relaunchInto;
    // The uninstall's system parts (login item, processes, files, places); the controller
    // adds the alerts, the Engine, the status item and the application's end.
    UninstallCoordinator::Ports uninstall;
};

class AppMenuDelegate;

class ShellController final : public std::enable_shared_from_this<ShellController>, public MainWindowOwner {
public:
    ShellController(ShellEnvironment environment, EngineConnectionStore& connections,
                    std::shared_ptr<EngineManager> engineManager);
    ~ShellController() override;

    // --- Operations ----------------------------------------------------------------------
    void startShell();
    // Holds the window weakly: a window closed while this waits is not kept alive.
    Task<void> connectWindow(std::weak_ptr<MainWindow> window);
    void setStartupPresentation(const StartupPresentation& presentation);
    void setStartupPhase(StartupPhase phase);
    void reloadLocalWindows();
    // The title is a text key, so recovery views rebuilt after a language change show it in
    // the new language; the message is the failure's own description, shown as it is.
    void showStartupFailure(TextKey title, const std::string& message);
    std::shared_ptr<MainWindow> openWindow(bool load, bool compact);
    std::shared_ptr<MainWindow> currentWindow() override;
    std::shared_ptr<MainWindow> showOrCreateWindow();
    void windowDidClose(const std::shared_ptr<MainWindow>& window) override;
    bool isWindowCurrent(const std::shared_ptr<MainWindow>& window, const std::string& revision) const;
    void setStatus(ShellStatus status);

    // --- Startup (the local Engine) --------------------------------------------------------
    Task<void> runStartup();
    // False ends the startup of a local first window.
    Task<bool> finishUpdateResume();
    Task<void> startLocalEngine();
    Task<bool> syncEngine(std::filesystem::path dir, EngineSync::Plan plan);
    void handleProgressLine(const std::string& line);
    Task<void> openLocalEngine();

    // --- MainWindowOwner -----------------------------------------------------------------
    void setLastActiveWindow(const std::shared_ptr<MainWindow>& window) override { lastActiveWindow = window; }
    Task<void> recoverWindow(std::weak_ptr<MainWindow> window) override;
    void showConnectionsPanel(const std::shared_ptr<MainWindow>& window) override;

    // --- Connection switching --------------------------------------------------------------
    // Brings the panel up for `sender`'s window (or the current one); see the file.
    void menuEngineConnections() { showConnectionsPanel(nullptr); }
    Task<void> presentConnectionsPanel(std::weak_ptr<MainWindow> target);
    Task<DesktopHandshake> verifyEngine(std::string origin);
    // Moves the panel's target window to `connection` (absent = the local Engine); false
    // when another flow runs or there is no target any more.
    Task<bool> connectTargetWindow(std::optional<EngineConnection> connection,
                                   std::optional<DesktopHandshake> handshake);
    // Cancels what the panel does (where it still may) and hides it.
    void resetConnectionsPanel();

    // --- Supervision and the update hooks ---------------------------------------------------
    // (Re)starts the 5-second loop that replaces a vanished Engine server process. The
    // server's end, when the platform reports it, runs the next tick at once.
    void startProcessSupervisor();
    void cancelProcessSupervisor();
    Task<void> supervisorTick();
    // Looks for the Engine's server and watches what it found for its end.
    Task<void> watchEngineServers();
    // Whether the update framework may start preparing an update now.
    bool canPrepareUpdate() const;
    // The five callbacks the update preparation drives the local Engine with.
    UpdateHooks makeUpdateHooks();
    // Stops the local Engine for an update: refuses new starts, waits (at most 35 s) for a
    // start in progress, then terminates the installation's process tree.
    Task<void> stopLocalEngineForUpdate();
    // Starts the local Engine after an update and waits for it; fails when it is not ready.
    Task<void> startEngineAfterResume();

    // --- Quitting ------------------------------------------------------------------------
    // Starts the quit flow unless another flow runs. Ends in confirmTermination.
    void requestQuit();
    // The session is ending: the quit flow's confirmed path without asking, whatever runs.
    void quitWithoutAsking();
    void menuQuit() { requestQuit(); }
    // Set by the application delegate: marks termination confirmed and terminates.
    std::function<void()> confirmTermination;

    // --- Menu actions ----------------------------------------------------------------------
    void menuNewWindow() { openWindow(true, false); }
    void menuNewCompactChat() { openWindow(true, true); }
    // Turns the login item on or off (the application menu's "Open at Login").
    void menuToggleLoginItem();
    // Links the local installation's command-line tool onto the PATH; nothing without one.
    void menuEnableTerminalCommand();
    // Checks for updates unless an update preparation runs.
    void menuCheckForUpdates();
    // The update preparation and controller, made on first use.
    std::shared_ptr<UpdatePreparation> updatePreparation();
    std::shared_ptr<UpdateController> updateController();
    // Starts the uninstall unless a startup, a switch, an update preparation, a quit or
    // another uninstall runs.
    void menuUninstall();
    // Reloads the key Engine window's page; a shortcut is ignored while the native browser
    // has the keyboard there.
    void menuReloadPage();
    bool isLoginItemEnabled() const { return environment_.isLoginItemEnabled && environment_.isLoginItemEnabled(); }
    // Builds the menu bar and shows it (once, after the controller was created).
    void installMainMenu();

    static bool isLocal(const MainWindow& window) { return !window.engineContext.connection().has_value(); }

    // --- Fields --------------------------------------------------------------------------
    std::shared_ptr<EngineManager> engineManager;
    EngineConnectionStore& connections;
    bool managesLocalEngine = false;
    bool switchingConnection = false;
    std::weak_ptr<MainWindow> connectionTarget;
    std::shared_ptr<EngineConnectionsPanel> connectionsPanel;  // created on first use
    std::weak_ptr<MainWindow> lastActiveWindow;
    std::vector<std::shared_ptr<MainWindow>> windows;
    bool startupInFlight = false;
    UpdateResumeStore updateResume{UserDefaults::standard()};
    bool updateResumeChecked = false;
    std::optional<StartupPresentation> startupPresentation;
    std::shared_ptr<TrayController> trayController;
    // Keeps the application menu up to date; made by installMainMenu.
    std::shared_ptr<AppMenuDelegate> appMenuDelegate;
    // Created on first use; a coordinator made before the controller took charge of the
    // local Engine is replaced, so that the next quit stops the Engine.
    std::shared_ptr<QuitCoordinator> _quitCoordinator;
    // The running supervision loop; replacing or dropping it cancels the loop.
    ScopedTask processSupervisor;
    // 1 while a supervision tick is starting a replacement Engine, else 0.
    int supervisorState = 0;
    // A quit was confirmed: nothing starts the local Engine again, not even the update's
    // resume, since the quit stops it and the application ends.
    bool quitConfirmed = false;
    // The running loop's sleep between ticks; a watched server's end cuts it short.
    std::shared_ptr<WakeableSleep> supervisionSleep;
    // Watches on the server processes the last check found, and their ids; replaced when
    // a check finds others.
    void watchServers(const ProcessDiscovery::PIDs& servers);
    std::vector<std::unique_ptr<ProcessExitWatcher::Watch>> serverExitWatches;
    ProcessDiscovery::PIDs watchedServers;
    // Created on first use and kept: its inFlight gates a second uninstall.
    std::shared_ptr<UninstallCoordinator> _uninstallCoordinator;
    // The update preparation's phase; it moves the phase while it runs.
    UpdatePhase updatePhase = UpdatePhase::idle;
    std::shared_ptr<UpdatePreparation> _updatePreparation;
    std::shared_ptr<UpdateController> _updateController;

    // Hears every status change (the status item subscribes here).
    std::function<void(ShellStatus)> statusObserver;

private:
    // Marks a startup as running for its lifetime: sets startupInFlight and, however the
    // startup ends (finished, failed, thrown or cancelled), clears it and the presentation.
    // Holds the controller weakly, so a startup unwound after the controller's end touches
    // nothing.
    class StartupScope {
    public:
        explicit StartupScope(ShellController& controller);
        ~StartupScope();
        StartupScope(const StartupScope&) = delete;
        StartupScope& operator=(const StartupScope&) = delete;

    private:
        std::weak_ptr<ShellController> controller_;
    };

    // Runs `operation` (startLocalEngine or openLocalEngine) as a task of the controller's
    // own and waits for it to end. A caller that is cancelled (its window closed) only stops
    // waiting: the startup serves every local window, so only quitting or the controller's
    // end cancels it.
    Task<void> runOwnedLocalStartup(Task<void> (ShellController::*operation)());
    // `operation`; an unexpected failure ends in the local windows' failure view.
    Task<void> reportingStartupFailure(Task<void> (ShellController::*operation)());
    void cancelLocalStartups();
    Task<void> connectLocalWindow(std::weak_ptr<MainWindow> window, std::string revision);
    Task<void> connectRemoteWindow(std::weak_ptr<MainWindow> window, std::string revision,
                                   EngineConnection connection);
    // The window while it is open and bound to the context revision `revision`.
    std::shared_ptr<MainWindow> windowIfCurrent(const std::weak_ptr<MainWindow>& window,
                                                const std::string& revision) const;
    void giveSnapshot(MainWindow& window, const StartupPresentation& presentation);
    void activateApplication();
    std::shared_ptr<MainWindow> ensureWindow();
    // Loads the Engine page again in the local windows that lost it.
    void reloadWindowsWithoutEnginePage();
    std::shared_ptr<QuitCoordinator> quitCoordinator();
    std::shared_ptr<UninstallCoordinator> uninstallCoordinator();
    // The uninstall succeeded: windows, preferences and status item go, and the
    // application terminates without asking again.
    void finishUninstall();
    void launchQuit(const std::shared_ptr<QuitCoordinator>& coordinator);
    // The quit was confirmed: supervision and startups end, and the coordinator is given the
    // Engine to stop.
    void prepareConfirmedQuit(QuitCoordinator& coordinator);
    void suspendForUpdate();
    void releaseAfterUpdate();
    EngineConnectionsPanel* takeConnectionsPanel();
    bool switchRefused() const;
    Task<void> connectTarget(std::shared_ptr<MainWindow> target, std::optional<EngineConnection> connection);
    // Forgets the resolved installation and port, so both are looked up afresh.
    void resetEngineManagerCaches();
    // Asks, migrates and adopts the old installation; false when the user declined and the
    // application is terminating.
    Task<bool> migrateLegacyInstallation(LegacyMigration::Snapshot legacy);
    void showUpdateIncompleteAlert();
    // The new version is in place: the application ends without asking and it starts.
    void relaunchForUpdate(const std::filesystem::path& executable);

    ShellEnvironment environment_;
    std::vector<ScopedTask> tasks_;
    std::vector<ScopedTask> localStartups_;
};

}  // namespace pellora
