// The shell controller's connection switching: which window the connections panel acts
// on, when the panel shows, and moving that window to another Engine.
#include <algorithm>

#include "base/Weak.h"
#include "connections/ConnectionError.h"
#include "shell/ShellController.h"

namespace pellora {

// The panel is created once and kept. It stays null when no connection window factory exists. The
// `verify` and `connect` callbacks throw `CancelledError` once the controller is gone, so the
// panel's task ends as a cancellation.
EngineConnectionsPanel* ShellController::takeConnectionsPanel() {
    if (connectionsPanel || !environment_.makeConnectionWindow) return connectionsPanel.get();
    std::weak_ptr<ShellController> weak = weak_from_this();
    EngineConnectionsPanel::Callbacks callbacks;
    callbacks.verify = [weak](std::string origin) -> Task<DesktopHandshake> {
        auto self = weak.lock();
        if (!self) throw CancelledError();
        return self->verifyEngine(std::move(origin));
    };
    callbacks.connectAction = [weak](std::optional<EngineConnection> connection,
                                     std::optional<DesktopHandshake> handshake) -> Task<bool> {
        auto self = weak.lock();
        if (!self) throw CancelledError();
        return self->connectTargetWindow(std::move(connection), std::move(handshake));
    };
    // Reports the target window's connection. A released controller, a missing target, or a window
    // without a connection gives `std::nullopt`.
    callbacks.currentConnection = [weak]() -> std::optional<EngineConnection> {
        auto self = weak.lock();
        auto target = self ? self->connectionTarget.lock() : nullptr;
        return target ? target->engineContext.connection() : std::nullopt;
    };
    // An id counts as in use when any open window's connection has it; a released controller
    // reports `false`.
    callbacks.isInUse = [weak](const std::string& id) {
        auto self = weak.lock();
        return self && std::any_of(self->windows.begin(), self->windows.end(), [&](const auto& window) {
                   const auto& connection = window->engineContext.connection();
                   return connection && connection->id == id;
               });
    };
    // Confirmation is asked for only when the target window already shows an Engine page.
    callbacks.shouldConfirm = [weak] {
        auto self = weak.lock();
        auto target = self ? self->connectionTarget.lock() : nullptr;
        return target && target->hasEnginePage;
    };
    // Iterates over a copy of `windows`, so windows added or removed during
    // `applyConnectionUpdate` do not disturb the loop.
    callbacks.didRename = weakClosure(weak, [](ShellController& self, const EngineConnection& connection) {
        for (const auto& window : std::vector(self.windows)) window->applyConnectionUpdate(connection);
    });
    connectionsPanel = EngineConnectionsPanel::create(connections, true, std::move(callbacks),
                                                      environment_.makeConnectionWindow());
    return connectionsPanel.get();
}

void ShellController::showConnectionsPanel(const std::shared_ptr<MainWindow>& sender) {
    // A switch or an update in progress keeps the panel from opening or changing target.
    if (switchingConnection || updatePhase != UpdatePhase::idle) return;
    auto target = sender ? sender : showOrCreateWindow();
    auto* panel = takeConnectionsPanel();
    if (!panel) return;
    // A visible panel that is busy, or already aimed at this window, is only brought to the front
    // without changing its target. A visible idle panel is retargeted.
    if (panel->panel->isVisible() && (!panel->isIdle() || target == connectionTarget.lock())) {
        panel->panel->makeKeyAndOrderFront();
        return;
    }
    connectionTarget = target;
    // Finished tasks are pruned before a new one is added, so `tasks_` does not grow with each
    // opening.
    std::erase_if(tasks_, [](const ScopedTask& task) { return task.handle().isFinished(); });
    tasks_.emplace_back(spawn(weakTask(weak_from_this(), &ShellController::presentConnectionsPanel,
                                       std::weak_ptr<MainWindow>(target))));
}

Task<void> ShellController::presentConnectionsPanel(std::weak_ptr<MainWindow> target) {
    const bool alive = co_await engineManager->isEngineAlive();
    auto window = target.lock();
    // After the await, the window must still be alive, still be the target, and no update may have
    // begun; otherwise the panel stays hidden.
    if (!window || updatePhase != UpdatePhase::idle || connectionTarget.lock() != window) co_return;
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) co_return;
    // The liveness result from before the await is passed to the panel.
    if (connectionsPanel) connectionsPanel->show(alive);
}

Task<DesktopHandshake> ShellController::verifyEngine(std::string origin) {
    // Without a way to verify, no remote Engine is ever taken as verified.
    if (!environment_.remoteHandshake) throw ConnectionError::handshake();
    co_return co_await environment_.remoteHandshake(origin);
}

// Every flow that a switch would collide with refuses it.
bool ShellController::switchRefused() const {
    return startupInFlight || switchingConnection || updatePhase != UpdatePhase::idle ||
           (_quitCoordinator && _quitCoordinator->inFlight) || (_uninstallCoordinator && _uninstallCoordinator->inFlight);
}

Task<bool> ShellController::connectTargetWindow(std::optional<EngineConnection> connection,
                                                std::optional<DesktopHandshake> handshake) {
    auto target = connectionTarget.lock();
    // The switch is refused while another flow runs, or when the target window is gone or no
    // longer listed among the open windows.
    if (switchRefused() || !target || std::find(windows.begin(), windows.end(), target) == windows.end()) {
        co_return false;
    }
    // Cancellation is checked before the flag is set, so a cancelled call leaves
    // `switchingConnection` untouched.
    if (co_await isCancelled()) throw CancelledError();
    switchingConnection = true;
    // From here on the window uses the stored form of the connection that `upsert` returns.
    if (connection) connection = connections.upsert(*connection);
    const bool recovery = handshake && handshake->hasCapability("client.recovery.v1");
    // A remote connection gets the browser only if its handshake lists `browser.v1`. A local
    // window, with no connection, always gets it.
    const bool browser = connection ? handshake && handshake->hasCapability("browser.v1") : true;
    target->loadConnection(connection, engineManager->engineBaseURL(), browser, recovery);
    // A local window waits for its Engine (loaded, adopted or started); the flag must fall
    // however that ends, or every later flow stays refused.
    std::exception_ptr failure;
    try {
        co_await connectTarget(target, connection);
    } catch (...) {
        failure = std::current_exception();
    }
    switchingConnection = false;
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

// A remote window just shows the page at its origin without waiting. A local window goes through
// `connectWindow`.
Task<void> ShellController::connectTarget(std::shared_ptr<MainWindow> target,
                                          std::optional<EngineConnection> connection) {
    if (connection) {
        target->showEnginePage(connection->origin);
        co_return;
    }
    co_await connectWindow(target);
}

void ShellController::resetConnectionsPanel() {
    if (!connectionsPanel) return;
    // The panel is cancelled and hidden but kept, so the next opening reuses it.
    connectionsPanel->cancel();
    connectionsPanel->panel->orderOut();
}

}  // namespace pellora
