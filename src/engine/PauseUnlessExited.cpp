/*
 * Waits out one poll interval for a child, returning early when it exits and spending the rest of
 * the interval on the work's pausable clock.
 */
#include "engine/PauseUnlessExited.h"

namespace pellora {

bool pauseUnlessExited(ChildProcess& child, WorkContext& work, Duration interval) {
    const auto before = work.uptime();
    const bool exited = child.waitForExit(interval);
    if (work.isCancelled()) return false;
    if (exited) return true;
    const auto spent = work.uptime() - before;
    return work.pause(spent < interval ? interval - spent : Duration(0));
}

}  // namespace pellora
