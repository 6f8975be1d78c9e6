// Where an update preparation stands. Most long-running flows of the shell are refused
// unless it is idle; a terminate request in `ready` is granted without confirmation.
#pragma once

namespace pellora {

enum class UpdatePhase { idle, preparing, ready, recovering };

}  // namespace pellora
