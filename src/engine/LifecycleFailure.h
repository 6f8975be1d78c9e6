// The failures of the local Engine's life-cycle flows that update preparation and uninstall
// share, and the text a person reads for any error those flows end with. Value types; any
// thread (texts are looked up in the desktop language when the error is made).
#pragma once

#include <exception>
#include <string>

#include "base/Error.h"

namespace pellora {

enum class LifecycleFailureCase {
    restartIntent = 0,
    updateCanceled = 1,
    uninstallerMissing = 2,
    uninstallerStart = 3,
};

class LifecycleFailure final : public Error {
public:
    static constexpr const char* kDomain = "Pellora.LifecycleFailure";

    explicit LifecycleFailure(LifecycleFailureCase failure);

    LifecycleFailureCase failure() const { return static_cast<LifecycleFailureCase>(code()); }
};

// What a person is told: a lifecycle failure's own description; the generic update text for
// process-level update errors and the generic uninstall text for verification errors (their
// details stay in the log); any other error's own description.
std::string lifecycleErrorText(const std::exception& error);

}  // namespace pellora
