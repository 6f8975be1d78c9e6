/*
 * Connects windows, tray and Engine lifecycle. Each window connects either to the local Engine,
 * whose startup presentation is mirrored into every local window as a splash snapshot, or to a
 * remote Engine that must pass a handshake first. Connection work runs as spawned tasks that hold
 * windows weakly. Each step rechecks that the window is still open and that its engine context has
 * the same revision, so a closed or retargeted window drops late results. setStatus feeds the
 * tray, the session log-out hold and an optional observer.
 */
#include "shell/ShellController.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Weak.h"
#include "connections/ConnectionError.h"
#include "engine/EngineError.h"
#include "platform/UrlLoadingError.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

namespace pellora {

ShellController::ShellController(ShellEnvironment environment, EngineConnectionStore& connectionStore,
                                 std::shared_ptr<EngineManager> manager)
    : engineManager(std::move(manager)),
      connections(connectionStore),
      trayController(std::make_shared<TrayController>(environment.statusBar, environment.windows.bundle)),
      environment_(environment) {}

ShellController::~ShellController() {
    // A window's recovery attempt waits inside this controller's operations: end it with them.
    for (const auto& window : windows) {
        if (window->recoveryTask) window->recoveryTask->cancel();
    }
}

// The controller is held weakly, so a scope that outlives it does nothing in its destructor.
ShellController::StartupScope::StartupScope(ShellController& controller)
    : controller_(controller.weak_from_this()) {
    controller.startupInFlight = true;
}

ShellController::StartupScope::~StartupScope() {
    if (auto controller = controller_.lock()) {
        controller->startupInFlight = false;
        // Clearing the presentation together with the flag lets windows connected afterwards load
        // normally instead of showing a stale splash.
        controller->startupPresentation.reset();
    }
}

// --- Status ----------------------------------------------------------------------------------

void ShellController::setStatus(ShellStatus status) {
    trayController->applyStatus(status);
    if (environment_.sessionLogout) {
        // Only a running local Engine has work a log-out would interrupt: while it starts,
        // is being replaced or has failed, the session may end freely.
        const bool engineRuns = status == ShellStatus::running || status == ShellStatus::updateAvailable;
        // The hold applies only while this controller manages the local Engine and the status is
        // running or update-available; every other status releases it.
        environment_.sessionLogout->setHeld(managesLocalEngine && engineRuns, localizedText(TextTable::connection, 17));
    }
    if (statusObserver) statusObserver(status);
}

// --- Start -----------------------------------------------------------------------------------

void ShellController::startShell() {
    trayController->currentStatus = ShellStatus::starting;
    std::weak_ptr<ShellController> weak = weak_from_this();
    trayController->onOpenWindow = weakClosure(weak, [](ShellController& self) { self.showOrCreateWindow(); });
    trayController->onNewWindow = weakClosure(weak, [](ShellController& self) { self.openWindow(true, false); });
    trayController->onQuit = weakClosure(weak, [](ShellController& self) { self.requestQuit(); });
    trayController->onUninstall = weakClosure(weak, [](ShellController& self) { self.menuUninstall(); });
    trayController->onCheckForUpdates = weakClosure(weak, [](ShellController& self) { self.menuCheckForUpdates(); });
    // The login item callbacks come straight from the environment and are not routed through the
    // controller.
    trayController->onToggleLoginItem = environment_.toggleLoginItem;
    trayController->isLoginItemEnabledProvider = environment_.isLoginItemEnabled;
    trayController->installStatusItem();
    if (environment_.makeUpdater) updateController()->start();
    // A startup of the controller's own: a confirmed quit ends it (its update resume too).
    localStartups_.emplace_back(spawn(weakTask(weak_from_this(), &ShellController::runStartup)));
}

// --- Presentation ----------------------------------------------------------------------------

void ShellController::giveSnapshot(MainWindow& window, const StartupPresentation& presentation) {
    // The snapshot is rebuilt in the desktop language on each call, so a language change shows at
    // the next phase pushed.
    window.startupSnapshot = makeSnapshot(presentation, desktopLanguage());
    window.showSplash();
    window.pushStartupSnapshot();
}

void ShellController::setStartupPresentation(const StartupPresentation& presentation) {
    startupPresentation = presentation;
    // Iterating a copy keeps the loop valid if giving a snapshot leads to a window being added or
    // removed.
    for (const auto& window : std::vector(windows)) {
        if (isLocal(*window)) giveSnapshot(*window, presentation);
    }
}

void ShellController::setStartupPhase(StartupPhase phase) {
    StartupPresentation presentation =
        startupPresentation ? *startupPresentation : StartupPresentation::starting(StartupPresentation::Mode::normal);
    // since is stamped only when the phase actually changes, so setting opening twice keeps the
    // first time stamp.
    if (presentation.phase != phase) presentation.since = EventLoop::main().wallClock();
    presentation.phase = phase;
    setStartupPresentation(presentation);
}

void ShellController::reloadLocalWindows() {
    // Local windows first get an opening snapshot, then the presentation is cleared so that later
    // connects load the page directly.
    if (startupPresentation) setStartupPhase(StartupPhase::opening);
    startupPresentation.reset();
    std::string url = engineManager->engineBaseURL();
    for (const auto& window : std::vector(windows)) {
        if (isLocal(*window)) window->showEnginePage(url);
    }
}

void ShellController::showStartupFailure(TextKey title, const std::string& message) {
    startupPresentation.reset();
    // Incompatibility is recognised by comparing the message with connection text 11, so the
    // caller must pass exactly that localized text for the recovery view to be chosen.
    bool incompatible = message == localizedText(TextTable::connection, 11);
    bool anyLocal = false;
    for (const auto& window : std::vector(windows)) {
        if (!isLocal(*window)) continue;
        anyLocal = true;
        // The recovery view says what went wrong; an incompatible Engine has its own text.
        if (incompatible) {
            window->showRecovery(true, false, false);
        } else {
            window->showStartupFailure(title, message);
        }
    }
    // With no local window to show the failure, an alert sheet on the current window is used
    // instead, unless that window already has a sheet attached.
    if (anyLocal) return;
    auto current = currentWindow();
    if (!current || !current->window || current->window->hasAttachedSheet()) return;
    environment_.alerts.beginSheet(*current->window,
                                   AlertSpec{localizedText(title), message, {localizedText(TextTable::shell, 5)}}, nullptr);
}

// --- Connecting windows ------------------------------------------------------------------------

std::shared_ptr<MainWindow> ShellController::windowIfCurrent(const std::weak_ptr<MainWindow>& window,
                                                             const std::string& revision) const {
    auto open = window.lock();
    // A window counts only while it is still in windows and its context revision matches the one
    // captured when the connect began.
    return open && isWindowCurrent(open, revision) ? open : nullptr;
}

// The window is held weakly and locked only between awaits, so a window closed meanwhile is
// released at once and its late result dropped.
Task<void> ShellController::connectWindow(std::weak_ptr<MainWindow> target) {
    std::string revision;
    std::optional<EngineConnection> connection;
    if (auto window = target.lock()) {
        revision = window->engineContext.revision();
        connection = window->engineContext.connection();
    }
    // Returns before any network work if the window closed or was retargeted between the spawn and
    // this point.
    if (!windowIfCurrent(target, revision)) co_return;
    if (connection) {
        co_await connectRemoteWindow(std::move(target), std::move(revision), std::move(*connection));
    } else {
        co_await connectLocalWindow(std::move(target), std::move(revision));
    }
}

Task<void> ShellController::connectLocalWindow(std::weak_ptr<MainWindow> target, std::string revision) {
    bool alive = co_await engineManager->isEngineAlive();
    {
        auto window = windowIfCurrent(target, revision);
        if (!window) co_return;
        if (startupPresentation) {
            giveSnapshot(*window, *startupPresentation);
            co_return;
        }
        // A live Engine that this controller does not manage is not loaded directly: it goes
        // through openLocalEngine, and a dead one goes through startLocalEngine.
        if (alive && managesLocalEngine) {
            window->showEnginePage(engineManager->engineBaseURL());
            co_return;
        }
    }
    co_await runOwnedLocalStartup(alive ? &ShellController::openLocalEngine : &ShellController::startLocalEngine);
}

Task<void> ShellController::connectRemoteWindow(std::weak_ptr<MainWindow> target, std::string revision,
                                                EngineConnection connection) {
    if (auto window = windowIfCurrent(target, revision)) {
        // A remote window gets a remote-mode splash naming the connection while the handshake
        // runs.
        giveSnapshot(*window, StartupPresentation::starting(StartupPresentation::Mode::remote, connection.name));
    }
    const auto& handshake = environment_.remoteHandshake;
    if (!handshake) {
        // Remote Engines cannot be verified in this build: never show an unverified one.
        logLine("[shell] Remote Engine handshake is unavailable; not loading " + connection.origin);
        if (auto window = windowIfCurrent(target, revision)) window->showRecovery(false, false, false);
        co_return;
    }
    std::optional<DesktopHandshake> verified;
    bool incompatible = false;
    bool secureFailure = false;
    try {
        verified = co_await handshake(connection.origin);
    } catch (const CancelledError&) {
        // Cancellation is rethrown so that a cancelled connect ends instead of showing the
        // recovery view.
        throw;
    } catch (const ConnectionError& error) {
        // Only the incompatible kind sets a flag; other connection errors, and other exceptions
        // that are not secure-connection failures, lead to the plain recovery view.
        incompatible = error.kind() == ConnectionError::Kind::incompatible;
    } catch (const std::exception& error) {
        secureFailure = isSecureConnectionFailure(error);
    }
    auto window = windowIfCurrent(target, revision);
    if (!window) co_return;
    if (!verified) {
        window->showRecovery(incompatible, secureFailure, false);
        co_return;
    }
    // The browser and client-recovery flags come from the verified handshake's capabilities, so a
    // remote Engine lacking them gets false for both.
    window->loadConnection(connection, engineManager->engineBaseURL(), verified->hasCapability("browser.v1"),
                           verified->hasCapability("client.recovery.v1"));
    window->showEnginePage(connection.origin);
    setStatus(ShellStatus::running);
}

// --- Windows ---------------------------------------------------------------------------------

std::shared_ptr<MainWindow> ShellController::openWindow(bool load, bool compact) {
    if (compact) {
        // A compact request reuses the first compact window and brings it forward instead of
        // creating another.
        for (const auto& window : windows) {
            if (window->compact) {
                window->showWindow();
                activateApplication();
                return window;
            }
        }
    }
    auto current = currentWindow();
    // The new window's context is built from the current window's context, if there is one, and
    // the default connection.
    EngineWindowContext context(current ? &current->engineContext : nullptr, connections.defaultConnection());
    auto window = MainWindow::create(environment_.windows, compact);
    window->owner = weak_from_this();
    window->engineManager = engineManager;
    bool local = !context.connection().has_value();
    window->loadConnection(context.connection(), engineManager->engineBaseURL(), local, false);
    windows.push_back(window);
    window->showWindow();
    // A local window opened during startup only gets the splash; the startup later updates it
    // through setStartupPresentation and reloadLocalWindows.
    if (local && startupPresentation) {
        giveSnapshot(*window, *startupPresentation);
        return window;
    }
    if (load) {
        // Finished tasks are pruned on each spawn, so tasks_ does not grow with every window
        // opened.
        std::erase_if(tasks_, [](const ScopedTask& task) { return task.handle().isFinished(); });
        tasks_.emplace_back(spawn(weakTask(weak_from_this(), &ShellController::connectWindow,
                                           std::weak_ptr<MainWindow>(window))));
    }
    return window;
}

std::shared_ptr<MainWindow> ShellController::currentWindow() {
    auto& app = environment_.application;
    auto windowFor = [this](const std::shared_ptr<NativeWindow>& native) -> std::shared_ptr<MainWindow> {
        if (!native) return nullptr;
        for (const auto& window : windows)
            if (window->window == native) return window;
        return nullptr;
    };
    // Lookup order: key window, main window, last active window if still open, then the
    // application's ordered window list, then the most recently added window.
    if (auto window = windowFor(app.keyWindow())) return window;
    if (auto window = windowFor(app.mainWindow())) return window;
    if (auto last = lastActiveWindow.lock();
        last && std::find(windows.begin(), windows.end(), last) != windows.end())
        return last;
    for (const auto& native : app.orderedWindows())
        if (auto window = windowFor(native)) return window;
    if (!windows.empty()) return windows.back();
    return nullptr;
}

void ShellController::activateApplication() { environment_.application.activate(); }

std::shared_ptr<MainWindow> ShellController::showOrCreateWindow() {
    if (auto current = currentWindow()) {
        current->showWindow();
        activateApplication();
        return current;
    }
    activateApplication();
    return openWindow(true, false);
}

void ShellController::windowDidClose(const std::shared_ptr<MainWindow>& window) {
    std::erase(windows, window);
    // The connections panel is reset only when the closing window is its target; closing any other
    // window leaves it as it is.
    if (connectionTarget.lock() == window) {
        resetConnectionsPanel();
        connectionTarget.reset();
    }
}

bool ShellController::isWindowCurrent(const std::shared_ptr<MainWindow>& window,
                                      const std::string& revision) const {
    return std::find(windows.begin(), windows.end(), window) != windows.end() &&
           window->engineContext.revision() == revision;
}

std::shared_ptr<MainWindow> ShellController::ensureWindow() {
    if (auto current = currentWindow()) return current;
    // Unlike showOrCreateWindow, a window created here is not connected and the application is not
    // activated.
    return openWindow(false, false);
}

}  // namespace pellora
