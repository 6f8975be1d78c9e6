#include "platform/AdministratorCommand.h"

#include <chrono>
#include <csignal>
#include <optional>

namespace pellora {

namespace {

constexpr auto kExitPollInterval = std::chrono::milliseconds(100);

}  // namespace

AdministratorCommand::AdministratorCommand(Ports ports) : ports_(std::move(ports)) {}

Task<int> AdministratorCommand::run(std::vector<std::string> arguments) const {
    LaunchSpec spec;
    spec.executable = ports_.pkexec;
    spec.arguments = std::move(arguments);
    auto launcher = ports_.launcher;
    const auto status = co_await offload(*ports_.queue, [launcher, spec](WorkContext& context) -> std::optional<int> {
        const auto child = launcher->launch(spec);
        while (!child->waitForExit(kExitPollInterval)) {
            // Nobody waits any more (the application is quitting): take the dialog away.
            if (context.isCancelled()) {
                child->sendSignal(SIGTERM);
                return std::nullopt;
            }
        }
        return child->terminationStatus();
    });
    // Absent only when the wait was cancelled, and then nobody reads the result.
    co_return status.value_or(kDismissedStatus);
}

}  // namespace pellora
