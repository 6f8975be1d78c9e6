// The update framework's updater over the signed feed: checks a minute after launch and
// then once a day (the last check is remembered in the preferences), and whenever the
// person asks; offers a higher release, downloads and verifies it with progress, asks
// before installing, swaps the bundle and relaunches into it. Every step is shown through
// the user driver; an automatic check shows nothing unless it finds an update. One update
// at a time. Main thread; owned by the update controller.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/EventLoop.h"
#include "base/Task.h"
#include "platform/Updater.h"
#include "platform/UpdaterDelegate.h"
#include "platform/UpdaterUserDriver.h"
#include "platform/UserDefaults.h"
#include "update/SignedFeedUpdater.h"

namespace pellora {

class StandardUpdater final : public Updater {
public:
    static constexpr const char* kLastCheckKey = "pellora.update.lastCheckTime";
    static constexpr const char* kSkippedVersionKey = "pellora.update.skippedVersion";

    struct Schedule {
        Duration launchDelay = std::chrono::seconds(60);
        Duration interval = std::chrono::hours(24);
    };

    // `steps` is null when this bundle offers no updates (the reason is already logged).
    StandardUpdater(std::unique_ptr<SignedFeedUpdater> steps, UpdaterUserDriver& driver, UpdaterDelegate& delegate,
                    UserDefaults& defaults, Schedule schedule);

    void start() override;
    void checkForUpdates() override;

    bool isUpdating() const { return session_ && !session_.handle().isFinished(); }

private:
    using Choice = UpdaterUserDriver::Choice;

    void scheduleAutomaticCheck(Duration delay);
    void automaticCheck();
    void begin(bool userInitiated);
    Task<void> runSession(bool userInitiated);
    // One update from check to relaunch; `involved` turns true once the person took part,
    // from then on errors are shown rather than only logged.
    Task<void> session(bool userInitiated, bool& involved);
    Task<void> installUpdate(UpdateItem item);
    Task<Choice> ask(std::function<void(UpdaterUserDriver::Reply)> show);
    // Logs a failed update, and shows it when the person took part.
    void report(std::exception_ptr error, bool involved);
    void recordCheck();
    // When the next automatic check is due, counted from now.
    Duration untilNextCheck() const;

    std::unique_ptr<SignedFeedUpdater> steps_;
    UpdaterUserDriver& driver_;
    UpdaterDelegate& delegate_;
    UserDefaults& defaults_;
    Schedule schedule_;
    bool started_ = false;
    Timer timer_;
    ScopedTask session_;
    ScopedTask finishPrevious_;
    ScopedTask discard_;
    // Expires first when the updater goes (the last member): a session's cancellation that
    // arrives afterwards touches nothing of it.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellora
