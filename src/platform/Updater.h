// The update framework's updater: checks the release feed on its own schedule and when the
// person asks, and drives an update through its user driver and delegate. Main thread;
// owned by the update controller.
#pragma once

namespace pellora {

class Updater {
public:
    virtual ~Updater() = default;
    // Begins the automatic checks. Throws (an UpdaterError) when this bundle offers no
    // updates; the updater then does nothing.
    virtual void start() = 0;
    // A check the person asked for: its progress, result and errors are all shown. Ignored
    // while an update is already under way (its windows are brought forward instead).
    virtual void checkForUpdates() = 0;
};

}  // namespace pellora
