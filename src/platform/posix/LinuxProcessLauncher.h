// Starts child processes with posix_spawn: standard input from /dev/null or a pipe, output
// and error to /dev/null, a file (appending) or a pipe, in the working directory asked for,
// no other descriptor inherited. A child
// dropped before it was waited for is reaped by a thread the launcher owns (and joins
// once neither the launcher nor any child needs it). Any thread; owned by main() and
// shared.
#pragma once

#include <memory>

#include "platform/ProcessLauncher.h"

namespace pellora {

class LinuxProcessLauncher final : public ProcessLauncher {
public:
    LinuxProcessLauncher();
    ~LinuxProcessLauncher() override;
    std::unique_ptr<ChildProcess> launch(const LaunchSpec& spec) override;

    class Reaper;

private:
    std::shared_ptr<Reaper> reaper_;
};

}  // namespace pellora
