/*
 * Moves the phase from idle through preparing to ready, and back to idle through recovering. Along
 * the way it calls the hooks to suspend, stop, resume and release the Engine, and it persists the
 * restart intent in the store before anything is stopped.
 */
#include "update/UpdatePreparation.h"

#include <utility>

#include "engine/LifecycleFailure.h"

namespace pellora {

UpdatePreparation::UpdatePreparation(UpdateResumeStore store, UpdateHooks hooks)
    : store(std::move(store)), hooks(std::move(hooks)) {}

void UpdatePreparation::setPhase(UpdatePhase next) {
    phase = next;
    if (onPhaseChange) onPhaseChange(next);
}

bool UpdatePreparation::recordIntent(bool running) {
    // An intent that is already set stays set even when nothing runs now, so an Engine that an
    // earlier recovery failed to resume is still started after the relaunch.
    if (running || store.isSet()) {
        store.defaults.setBool(store.key, true);
    } else {
        store.defaults.removeObject(store.key);
    }
    return store.defaults.synchronize();
}

Task<bool> UpdatePreparation::prepare() {
    if (phase != UpdatePhase::idle) co_return false;
    setPhase(UpdatePhase::preparing);
    pendingFailure = false;
    hooks.suspend();

    // The failure is captured and handled after the try because co_await is not allowed inside a
    // catch handler; a cancellation propagates without recovering.
    std::exception_ptr failure;
    try {
        const bool running = co_await hooks.isLocalRunning();
        if (!recordIntent(running)) throw LifecycleFailure(LifecycleFailureCase::restartIntent);
        localShutdownStarted = true;
        co_await hooks.stop();
        if (pendingFailure) throw LifecycleFailure(LifecycleFailureCase::updateCanceled);
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await fail(failure);
    setPhase(UpdatePhase::ready);
    co_return true;
}

Task<void> UpdatePreparation::fail(std::exception_ptr failure) {
    co_await recover();
    std::rethrow_exception(failure);
}

Task<void> UpdatePreparation::recover() {
    setPhase(UpdatePhase::recovering);
    // Nothing is resumed unless the shutdown was begun and the intent says the Engine ran.
    if (localShutdownStarted && store.isSet()) {
        try {
            co_await hooks.resume();
        } catch (...) {
            // The key stays set: the next launch tries again.
            setPhase(UpdatePhase::idle);
            hooks.release();
            throw;
        }
        store.clear();
    }
    setPhase(UpdatePhase::idle);
    hooks.release();
}

Task<void> UpdatePreparation::cancel() {
    if (phase == UpdatePhase::ready) {
        co_await recover();
    } else if (phase == UpdatePhase::preparing) {
        pendingFailure = true;
    }
}

}  // namespace pellora
