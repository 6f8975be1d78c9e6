/*
 * Runs queued page scripts in the target's web view, one per turn of the main loop. push appends a
 * script and starts a pump only when none is running. Each pump runs the front script and posts
 * the next pump, so a burst of parts never holds the loop in a single turn. When the queue is
 * empty, pumping stops and a waiting whenDrained callback receives true. Posted pumps hold the
 * queue weakly, so a dropped queue ends the chain.
 */
#include "windows/FolderPickPartQueue.h"

#include <optional>
#include <utility>

#include "base/EventLoop.h"
#include "base/Json.h"

namespace pellora {

FolderPickPartQueue::FolderPickPartQueue(FolderPick::Target target) : target_(std::move(target)) {}

void FolderPickPartQueue::push(std::string script) {
    waiting_.push_back(std::move(script));
    // pumping_ stays true from here until a pump finds the queue empty, so a push during a run
    // only appends.
    if (!pumping_) {
        pumping_ = true;
        postPump();
    }
}

void FolderPickPartQueue::whenDrained(std::function<void(bool)> resolve) {
    if (!pumping_) return resolve(true);
    // Only one callback is kept: a second call before draining replaces the first.
    drained_ = std::move(resolve);
}

void FolderPickPartQueue::postPump() {
    EventLoop::main().post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pump();
    });
}

void FolderPickPartQueue::pump() {
    if (waiting_.empty()) {
        pumping_ = false;
        // The member is cleared before the call, so the callback finds no drained callback of its
        // own pending.
        if (auto drained = std::exchange(drained_, nullptr)) drained(true);
        return;
    }
    const std::string script = std::move(waiting_.front());
    waiting_.pop_front();
    // A page gone meanwhile gets nothing; the last script then finds no view either.
    if (const auto view = target_()) view->callAsyncJavaScript(script, Json::object(), std::nullopt, nullptr);
    postPump();
}

}  // namespace pellora
