/*
 * Drives one update session at a time through the user driver and the signed-feed steps. start()
 * finishes any earlier installation in the background and arms the timer; the timer and
 * checkForUpdates() both call begin(), which spawns runSession into session_. runSession awaits
 * session(): check, record the time, ask, then installUpdate() downloads, asks again, installs and
 * hands off to the delegate. Afterwards runSession sorts cancellation from failure, discards any
 * download and re-arms the timer from the stored check time. lifetime_ lets a session that ends
 * after the updater is destroyed return without touching members.
 */
#include "update/StandardUpdater.h"

#include <algorithm>
#include <charconv>

#include "base/Log.h"
#include "platform/UpdaterError.h"

namespace pellora {

namespace {

constexpr const char* kNotConfigured =
    "This copy of Pellora cannot update itself: it names no signed update feed, or it is installed where "
    "it cannot be replaced. Use the way it was installed to update it.";

// Wraps the discard in a coroutine of its own so it can be spawned apart from the cancelled
// session; it holds `steps` by reference, so the steps object must outlive the task.
Task<void> discardDownload(SignedFeedUpdater& steps) { co_await steps.discardDownload(); }

// Rethrows the stored exception to recover its type: std::exception failures get describeError's
// text, anything else a fixed sentence. `error` must not be null, since rethrowing a null
// exception_ptr is undefined.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return describeError(failure);
    } catch (...) {
        return "An unknown error occurred.";
    }
}

}  // namespace

StandardUpdater::StandardUpdater(std::unique_ptr<SignedFeedUpdater> steps, UpdaterUserDriver& driver,
                                 UpdaterDelegate& delegate, UserDefaults& defaults, Schedule schedule)
    : steps_(std::move(steps)), driver_(driver), delegate_(delegate), defaults_(defaults), schedule_(schedule) {}

void StandardUpdater::start() {
    // Throwing here leaves started_ false, so sessions started later by hand never re-arm the
    // timer.
    if (!steps_) throw UpdaterError(UpdaterError::notConfigured, kNotConfigured);
    started_ = true;
    finishPrevious_ = spawn([](SignedFeedUpdater& steps) -> Task<void> {
        if (auto version = co_await steps.finishPreviousUpdate()) logLine("[update] Now running version " + *version);
    }(*steps_));
    // With a 60 s launch delay and a 24 h interval: a check 23 h ago gives max(60 s, 1 h) = 1 h; a
    // check two days ago gives 0, so the delay wins and the check runs after 60 s.
    scheduleAutomaticCheck(std::max(schedule_.launchDelay, untilNextCheck()));
}

void StandardUpdater::checkForUpdates() {
    if (!steps_) {
        // The person asked, so the missing configuration is shown rather than only thrown; the
        // reply does nothing.
        driver_.showUpdaterError(kNotConfigured, [] {});
    } else if (isUpdating()) {
        // A second request brings the running session's window forward instead of starting another
        // session.
        driver_.showUpdateInFocus();
    } else {
        begin(true);
    }
}

void StandardUpdater::scheduleAutomaticCheck(Duration delay) {
    timer_ = EventLoop::main().startTimer(delay, false, [this] { automaticCheck(); });
}

void StandardUpdater::automaticCheck() {
    if (isUpdating()) {
        // A due check never overlaps a session; it waits a full interval, and runSession assigns
        // timer_ again when the session ends.
        scheduleAutomaticCheck(schedule_.interval);
    } else {
        begin(false);
    }
}

// Callers reach this only when isUpdating() is false, so the ScopedTask being replaced has already
// finished.
void StandardUpdater::begin(bool userInitiated) { session_ = spawn(runSession(userInitiated)); }

Task<void> StandardUpdater::runSession(bool userInitiated) {
    // A session is cancelled by the person, or because the updater itself goes: only in the
    // first case is anything left to do once the cancellation arrives.
    const std::weak_ptr<int> alive = lifetime_;
    // A user-initiated check counts as involved from the start; an automatic one becomes involved
    // only when the person chooses to install.
    bool involved = userInitiated;
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        co_await session(userInitiated, involved);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // An expired pointer means lifetime_ was destroyed with the updater, so no member may be
    // touched from here on.
    if (alive.expired()) co_return;
    if (cancelled) {
        logLine("[update] Update canceled.");
        driver_.dismissUpdateInstallation();
        // This task is cancelled, so the clean-up runs as a task of its own.
        discard_ = spawn(discardDownload(*steps_));
    } else if (failure) {
        // The failure is reported before the download is discarded, so the person sees the error
        // first.
        report(failure, involved);
        co_await steps_->discardDownload();
    }
    // Every outcome that gets here re-arms the timer from the stored check time, so a check by
    // hand also pushes the daily one back.
    if (started_) scheduleAutomaticCheck(untilNextCheck());
}

Task<void> StandardUpdater::session(bool userInitiated, bool& involved) {
    // Cancelling session_ cancels this whole coroutine; the cancellation surfaces as
    // CancelledError in runSession.
    auto cancel = [this] { session_.handle().cancel(); };
    if (userInitiated) driver_.showUserInitiatedUpdateCheck(cancel);
    auto item = co_await steps_->check();
    // Recorded only after check() returns; a check that throws leaves the stored time unchanged.
    recordCheck();
    if (!item) {
        logLine("[update] No update is available.");
        if (userInitiated) driver_.showUpdateNotFound([] {});
        co_return;
    }
    logLine("[update] Found version " + item->displayVersion + " (" + item->version + ").");
    // A skipped version is offered again only when the person asks; automatic checks pass over it
    // silently.
    if (!userInitiated && defaults_.stringForKey(kSkippedVersionKey) == item->version) co_return;
    // `item` is captured by reference, which holds because it lives in this coroutine's frame
    // while ask() is suspended.
    const auto choice = co_await ask([this, &item](UpdaterUserDriver::Reply reply) {
        driver_.showUpdateFound(*item, UpdaterUserDriver::Stage::notDownloaded, std::move(reply));
    });
    if (choice == Choice::skip) {
        defaults_.setString(kSkippedVersionKey, item->version);
        defaults_.synchronize();
    }
    // Skip and any other non-install answer end the session here, before anything is downloaded.
    if (choice != Choice::install) co_return;
    // From here on, a failure is shown to the person even during an automatic session.
    involved = true;
    co_await installUpdate(std::move(*item));
}

Task<void> StandardUpdater::installUpdate(UpdateItem item) {
    // The download window's cancel cancels the same session task as the check window's.
    driver_.showDownloadInitiated([this] { session_.handle().cancel(); });
    driver_.showDownloadDidReceiveExpectedContentLength(item.archiveLength);
    // Progress posted just before a cancellation must not reach windows that are gone.
    auto live = std::make_shared<bool>(true);
    std::weak_ptr<bool> alive = live;
    SignedFeedUpdater::DownloadProgress progress{
        [this, alive](std::uint64_t more) {
            if (!alive.expired()) driver_.showDownloadDidReceiveData(more);
        },
        [this] { driver_.showDownloadDidStartExtractingUpdate(); }};
    const auto staged = co_await steps_->download(item, std::move(progress));
    live.reset();
    const auto choice = co_await ask(
        [this](UpdaterUserDriver::Reply reply) { driver_.showReadyToInstallAndRelaunch(std::move(reply)); });
    if (choice != Choice::install) {
        logLine("[update] Installation declined.");
        driver_.dismissUpdateInstallation();
        co_await steps_->discardDownload();
        co_return;
    }
    driver_.showInstallingUpdate();
    const auto installed = co_await steps_->install(staged, item);
    logLine("[update] Installed version " + item.displayVersion + " (" + item.version + ").");
    // The delegate decides: relaunching hands the installed executable over; otherwise the windows
    // are closed and the running copy carries on.
    if (delegate_.updaterShouldRelaunchApplication()) {
        delegate_.updaterWillRelaunchApplication(installed.executable);
    } else {
        driver_.dismissUpdateInstallation();
    }
}

// Adapts the driver's reply callback into an awaitable: awaitCallback supplies a resolve function,
// which `show` passes to the driver as its Reply, and the task resumes with the Choice given to
// it.
Task<StandardUpdater::Choice> StandardUpdater::ask(std::function<void(UpdaterUserDriver::Reply)> show) {
    co_return co_await awaitCallback<Choice>([show = std::move(show)](std::function<void(Choice)> resolve) {
        show(std::move(resolve));
    });
}

void StandardUpdater::report(std::exception_ptr error, bool involved) {
    const auto text = describe(error);
    logLine("[update] " + text);
    // A check nobody asked for fails quietly; it is tried again tomorrow.
    if (!involved) return;
    // The delegate hears of the abort before the error window opens.
    delegate_.updaterDidAbort(error);
    driver_.showUpdaterError(text, [] {});
}

void StandardUpdater::recordCheck() {
    // Stored as whole seconds in text; the cast drops the fraction, so a wall clock of 1000.7 is
    // stored as "1000".
    defaults_.setString(kLastCheckKey, std::to_string(static_cast<long long>(EventLoop::main().wallClock())));
    defaults_.synchronize();
}

Duration StandardUpdater::untilNextCheck() const {
    const auto stored = defaults_.stringForKey(kLastCheckKey).value_or("");
    long long last = 0;
    // A missing key, or text with no leading number, counts as never checked: the check is due at
    // once.
    if (std::from_chars(stored.data(), stored.data() + stored.size(), last).ec != std::errc()) return Duration(0);
    const auto elapsed = secondsDuration(EventLoop::main().wallClock() - static_cast<double>(last));
    // A clock set back counts as a check just now, never as one due in years.
    return std::clamp(schedule_.interval - elapsed, Duration(0), schedule_.interval);
}

}  // namespace pellora
