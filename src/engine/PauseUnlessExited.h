// The wait of a runner between two looks at its child: one poll interval, cut short when the
// child exits, so that its result is not held back for the rest of the interval.
#pragma once

#include "platform/ProcessLauncher.h"
#include "platform/WorkQueue.h"

namespace pellora {

// True when the interval passed or the child exited; false when the run was cancelled. The
// part of the interval that the child's wait did not spend passes on the work's clock, which
// is what moves under a test.
bool pauseUnlessExited(ChildProcess& child, WorkContext& work, Duration interval);

}  // namespace pellora
