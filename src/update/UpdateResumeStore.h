// The persisted intent to start the local Engine again after an application update: a
// boolean in the user defaults that survives the relaunch (absent means false). Value
// type over the standard user defaults; main thread only.
#pragma once

#include <string>

#include "platform/UserDefaults.h"

namespace pellora {

struct UpdateResumeStore {
    UserDefaults& defaults;
    std::string key = "pellora.update.resumeLocalEngine";

    bool isSet() const { return defaults.boolForKey(key).value_or(false); }
    // Forgets the intent and writes it out at once.
    void clear() const {
        defaults.removeObject(key);
        defaults.synchronize();
    }
};

}  // namespace pellora
