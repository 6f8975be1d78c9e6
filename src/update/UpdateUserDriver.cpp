/*
 * Wraps the framework's standard user driver. Most calls pass straight through, but the install
 * moment runs a consent flow coroutine that asks the person, runs the install hook and answers the
 * framework's reply. pending allows one flow at a time. generation is captured when a flow starts
 * and bumped by each dismissal, which lets a flow find out that its answer is no longer wanted.
 * Started coroutines are kept in tasks_.
 */
#include "update/UpdateUserDriver.h"

#include <utility>

#include "platform/MainWindowAlert.h"
#include "texts/LocalizedText.h"
#include "update/UpdateRecoveryAlert.h"

namespace pellora {

namespace {

Task<void> nothing() { co_return; }

}  // namespace

UpdateUserDriver::UpdateUserDriver(Environment environment, std::shared_ptr<UpdaterUserDriver> standard,
                                   std::shared_ptr<UpdateVersionDisplay> versionDisplay)
    : standard(std::move(standard)), versionDisplay(std::move(versionDisplay)), environment_(environment) {}

void UpdateUserDriver::keep(Task<void> task) {
    // Finished tasks are dropped first, so the list holds a finished task only until the next keep
    // call.
    std::erase_if(tasks_, [](const ScopedTask& kept) { return kept.handle().isFinished(); });
    tasks_.emplace_back(spawn(std::move(task)));
}

void UpdateUserDriver::showUpdateFound(const UpdateItem& item, Stage stage, Reply reply) {
    // An update that is already being installed needs the person's consent, not an offer.
    if (stage == Stage::installing) {
        // Choice::dismiss is what the framework gets when the person declines.
        runConsentFlow(std::move(reply), Choice::dismiss);
    } else {
        standard->showUpdateFound(item, stage, std::move(reply));
    }
}

void UpdateUserDriver::showReadyToInstallAndRelaunch(Reply reply) { runConsentFlow(std::move(reply), Choice::dismiss); }

void UpdateUserDriver::runConsentFlow(Reply reply, Choice declineValue) {
    // One flow at a time: the framework's repeated call stays unanswered, and a later flow
    // or a dismissal settles it.
    if (pending) return;
    pending = true;
    // The standard driver's installation UI is dismissed before the consent alert takes over.
    standard->dismissUpdateInstallation();
    keep(consentFlow(std::move(reply), declineValue, generation));
}

Task<void> UpdateUserDriver::consentFlow(Reply reply, Choice declineValue, std::uint64_t remembered) {
    const bool consented = co_await askConsent();
    // Dismissed meanwhile: the framework has moved on, so this answer is nobody's.
    if (generation != remembered) co_return;
    if (!consented) {
        reply(declineValue);
        pending = false;
        co_return;
    }
    std::exception_ptr failure;
    bool installing = false;
    try {
        // A missing install hook counts as declining; a cancellation escapes without any reply.
        installing = install ? co_await install() : false;
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The framework is answered before any error alert, and it gets the decline value on failure
    // as well.
    reply(installing ? Choice::install : declineValue);
    if (failure) showUpdateRecoveryAlert(environment_.application, environment_.alerts, failure);
    // A dismissal during install has already cleared pending and may have let a newer flow set it,
    // which must then stay set.
    if (generation == remembered) pending = false;
}

Task<bool> UpdateUserDriver::askConsent() {
    // A confirm hook replaces the built-in alert entirely, including activating the application.
    if (confirm) co_return co_await confirm();
    const AlertSpec alert{.messageText = localizedText(TextTable::update, 0),
                          .informativeText = localizedText(TextTable::update, 1),
                          .buttons = {localizedText(TextTable::update, 2), localizedText(TextTable::update, 3)},
                          .cancelButton = 1,
                          .style = AlertStyle::informational,
                          .buttonAccessibilityIds = {"update.consent.install", "update.consent.cancel"}};
    environment_.application.activate();
    std::shared_ptr<ModalAlert> shown;
    // Resolves with the index of the pressed button: 0 installs, 1 cancels.
    const int answer = co_await awaitCallback<int>([this, &shown, alert](std::function<void(int)> resolve) {
        shown = beginMainWindowAlert(environment_.application, environment_.alerts, alert, std::move(resolve));
        consentAlert = shown;
    });
    // A later flow may have put up an alert of its own by now.
    if (consentAlert == shown) consentAlert.reset();
    co_return answer == 0;
}

void UpdateUserDriver::dismissUpdateInstallation() {
    ++generation;
    pending = false;
    // The open alert goes as if cancelled; its flow then sees the new generation.
    if (auto alert = std::exchange(consentAlert, nullptr)) alert->respond(1);
    standard->dismissUpdateInstallation();
    // Without a canceled hook, an empty task is kept instead.
    keep(canceled ? canceled() : nothing());
}

void UpdateUserDriver::showUpdateInFocus() {
    // An open consent alert takes the focus request in place of the standard windows.
    if (consentAlert) {
        consentAlert->bringToFront();
    } else {
        standard->showUpdateInFocus();
    }
}

void UpdateUserDriver::showUpdaterError(const std::string& message, Acknowledgement acknowledgement) {
    keep(showErrorAfterCancel(message, std::move(acknowledgement)));
}

Task<void> UpdateUserDriver::showErrorAfterCancel(std::string message, Acknowledgement acknowledgement) {
    // The Engine is restored before the person reads about the failure.
    if (canceled) co_await canceled();
    standard->showUpdaterError(message, std::move(acknowledgement));
}

void UpdateUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    standard->showUserInitiatedUpdateCheck(std::move(cancellation));
}

void UpdateUserDriver::showUpdateNotFound(Acknowledgement acknowledgement) {
    standard->showUpdateNotFound(std::move(acknowledgement));
}

void UpdateUserDriver::showDownloadInitiated(std::function<void()> cancellation) {
    standard->showDownloadInitiated(std::move(cancellation));
}

void UpdateUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    standard->showDownloadDidReceiveExpectedContentLength(length);
}

void UpdateUserDriver::showDownloadDidReceiveData(std::uint64_t length) { standard->showDownloadDidReceiveData(length); }

void UpdateUserDriver::showDownloadDidStartExtractingUpdate() { standard->showDownloadDidStartExtractingUpdate(); }

void UpdateUserDriver::showInstallingUpdate() { standard->showInstallingUpdate(); }

}  // namespace pellora
