// One quit flow: asks the local Engine how much work is running, confirms with the user,
// and when confirmed stops the local Engine with escalating force before the application
// terminates. When the controller does not manage the local Engine, the confirmation says
// that remote tasks continue and nothing is stopped.
//
// Main thread only. Owned by the shell controller (created on first use); its run holds
// it for as long as the flow lasts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Task.h"
#include "engine/EngineManager.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "shell/TrayController.h"

namespace pellora {

class QuitCoordinator final : public std::enable_shared_from_this<QuitCoordinator> {
public:
    // The in-flight endpoint's answer; both keys are required integers.
    struct Envelope {
        std::int64_t sessions_active = 0;
        std::int64_t works_in_progress = 0;
        static std::optional<Envelope> decode(std::string_view body);
    };
    struct InFlightCounts {
        std::int64_t sessions = 0;
        std::int64_t works = 0;
        bool available = false;
    };
    struct Environment {
        Alerts& alerts;
        Application& application;
        // Marks termination confirmed and terminates the application.
        std::function<void()> terminate;
    };

    QuitCoordinator(std::weak_ptr<EngineManager> engineManager, std::weak_ptr<TrayController> trayController,
                    std::function<void()> onConfirmed, Environment environment);

    // The flow; inFlight must have been set by whoever launched it.
    static Task<void> run(std::weak_ptr<QuitCoordinator> coordinator);
    // Quits without asking (the session is ending): an open confirmation counts as
    // confirmed and closes, and a flow still fetching skips the confirmation.
    void confirmWithoutAsking();

    Task<InFlightCounts> fetchInFlightCounts(double timeout);
    Task<bool> confirmQuit(InFlightCounts counts);
    static std::string inFlightSummary(std::int64_t sessions, std::int64_t works, std::string_view language);
    // The confirmation's informative text for these counts.
    std::string informativeText(const InFlightCounts& counts) const;

    std::weak_ptr<EngineManager> engineManager;
    std::weak_ptr<TrayController> trayController;
    std::function<void()> onConfirmed;
    bool inFlight = false;

private:
    // Supervision off, "shutting down" shown, the Engine stopped, the item gone, then
    // termination.
    Task<void> quitConfirmed();

    Environment environment_;
    bool withoutAsking_ = false;
    std::shared_ptr<ModalAlert> openAlert_;
    std::function<void(int)> answerOpenAlert_;
};

}  // namespace pellora
