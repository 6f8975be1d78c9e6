/*
 * Runs one server discovery on a work queue as soon as it is created and keeps the answer on the
 * main loop for later callers. The worker fills a shared vector. The completion holds only a weak
 * pointer; it stores the answer and releases every waiting callback, so an object dropped before
 * the answer arrives simply loses it.
 */
#include "engine/ServerDiscoveryAhead.h"

#include <utility>

namespace pellora {

std::shared_ptr<ServerDiscoveryAhead> ServerDiscoveryAhead::start(WorkQueue& queue,
                                                                  std::function<ProcessDiscovery::PIDs()> discover,
                                                                  std::filesystem::path installDir, int port) {
    // The start is measured on the main loop's clock, which answers later compares against
    // kFreshness.
    auto ahead = std::make_shared<ServerDiscoveryAhead>(std::move(installDir), port, EventLoop::main().uptime());
    auto ids = std::make_shared<ProcessDiscovery::PIDs>();
    try {
        // The worker writes only `ids`; the completion hands them over on the main loop. A
        // look that fails finds nothing; a start that follows looks again for itself.
        queue.dispatch(
            [discover = std::move(discover), ids](WorkContext&) {
                try {
                    *ids = discover();
                } catch (...) {
                    ids->clear();
                }
            },
            [weak = std::weak_ptr<ServerDiscoveryAhead>(ahead), ids] {
                if (auto self = weak.lock()) self->found(std::move(*ids));
            });
    } catch (...) {
        // When dispatch throws, no object is returned, and the caller runs its own discovery.
        return nullptr;
    }
    return ahead;
}

ServerDiscoveryAhead::ServerDiscoveryAhead(std::filesystem::path installDir, int port, Duration started)
    : installDir_(std::move(installDir)), port_(port), started_(started) {}

bool ServerDiscoveryAhead::answers(const std::filesystem::path& installDir, int port) const {
    // For a start at 10 s, a check at 12 s is still answered, but one at 12.1 s is not.
    return installDir == installDir_ && port == port_ && EventLoop::main().uptime() - started_ <= kFreshness;
}

void ServerDiscoveryAhead::whenFound(std::function<void(ProcessDiscovery::PIDs)> resolve) {
    if (ids_) return resolve(*ids_);
    waiting_.push_back(std::move(resolve));
}

void ServerDiscoveryAhead::found(ProcessDiscovery::PIDs ids) {
    ids_ = std::move(ids);
    // waiting_ is emptied before the callbacks run, so a callback that calls whenFound is resolved
    // at once through ids_.
    for (auto& resolve : std::exchange(waiting_, {})) resolve(*ids_);
}

}  // namespace pellora
