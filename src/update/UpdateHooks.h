// The callbacks through which an update preparation drives the local Engine around an
// application update. The shell controller builds them; each holds the controller weakly
// and does nothing (answers false) once it is gone. Called on the main thread.
#pragma once

#include <functional>

#include "base/Task.h"

namespace pellora {

struct UpdateHooks {
    // Whether a local Engine runs that the update must stop; may fail.
    std::function<Task<bool>()> isLocalRunning;
    // Stops every local Engine process; may fail.
    std::function<Task<void>()> stop;
    // Stops what is left, then starts the Engine again and waits for it; may fail.
    std::function<Task<void>()> resume;
    // The update is about to stop the Engine: nothing may restart it meanwhile.
    std::function<void()> suspend;
    // The update did not go ahead: supervision and the Engine pages come back.
    std::function<void()> release;
};

}  // namespace pellora
