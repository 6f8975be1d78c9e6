// A discovery of the Engine's server processes started before anyone asks for it: at launch
// it runs on a worker while the first window opens, instead of after it. Its answer is for
// the next liveness check of the same installation and port, and only while it is fresh;
// an older one could miss an Engine that ended since. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/EventLoop.h"
#include "engine/ProcessDiscovery.h"
#include "platform/WorkQueue.h"

namespace pellora {

class ServerDiscoveryAhead {
public:
    // How long after its start an answer may stand in for a check of its own.
    static constexpr Duration kFreshness = std::chrono::seconds(2);

    // Starts `discover` on `queue`; absent when no worker can start.
    static std::shared_ptr<ServerDiscoveryAhead> start(WorkQueue& queue,
                                                       std::function<ProcessDiscovery::PIDs()> discover,
                                                       std::filesystem::path installDir, int port);

    ServerDiscoveryAhead(std::filesystem::path installDir, int port, Duration started);

    // Whether it may answer a check of `installDir` and `port` now.
    bool answers(const std::filesystem::path& installDir, int port) const;
    // Calls `resolve` on the main loop with the ids once they are found (at once when they are).
    void whenFound(std::function<void(ProcessDiscovery::PIDs)> resolve);

private:
    void found(ProcessDiscovery::PIDs ids);

    std::filesystem::path installDir_;
    int port_;
    Duration started_;
    std::optional<ProcessDiscovery::PIDs> ids_;
    std::vector<std::function<void(ProcessDiscovery::PIDs)>> waiting_;
};

}  // namespace pellora
