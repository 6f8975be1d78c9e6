// Watches processes through pidfds on the GLib main loop: the descriptor becomes readable
// when the process ends, whoever its parent is. Main thread only; created by main() and
// shared by the shell's supervision.
#pragma once

#include "platform/ProcessExitWatcher.h"

namespace pellora {

class PidfdExitWatcher final : public ProcessExitWatcher {
public:
    std::unique_ptr<Watch> watch(std::int32_t pid, std::function<void()> onExit) override;
};

}  // namespace pellora
