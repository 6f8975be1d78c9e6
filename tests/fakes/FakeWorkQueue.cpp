/*
 * Runs dispatched work inline against a context whose pauses advance a private virtual clock
 * instead of sleeping, then delivers the completion at once or on a main-loop timer after exactly
 * the virtual time consumed. With hold set, work is queued with its context and only runs when
 * release() is called.
 */
#include "FakeWorkQueue.h"

#include <utility>

namespace pellora {

namespace {

class FakeWorkContext final : public WorkContext {
public:
    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }
    // A cancelled context adds no time and returns false; otherwise two pauses of 100 ms leave
    // elapsed at 200 ms.
    bool pause(Duration delay) override {
        if (cancelled_) return false;
        elapsed_ += delay;
        return true;
    }
    // Work sees its clock move through its own pauses even though the main loop's clock has not
    // advanced.
    Duration uptime() const override { return origin_ + elapsed_; }

    // Reads the loop's uptime when the work actually runs, so held work started by release()
    // begins at release time.
    void start() {
        origin_ = EventLoop::main().uptime();
        elapsed_ = Duration(0);
    }
    Duration elapsed() const { return elapsed_; }

private:
    bool cancelled_ = false;
    Duration origin_{0};
    Duration elapsed_{0};
};

}  // namespace

Duration FakeWorkQueue::run(const std::function<void(WorkContext&)>& work, WorkContext& context) {
    // Valid only because every context passed here was created by dispatch as a FakeWorkContext.
    auto& fake = static_cast<FakeWorkContext&>(context);
    fake.start();
    work(context);
    return fake.elapsed();
}

std::shared_ptr<WorkContext> FakeWorkQueue::dispatch(std::function<void(WorkContext&)> work,
                                                     std::function<void()> completion) {
    ++dispatches;
    auto context = std::make_shared<FakeWorkContext>();
    if (hold) {
        pending.push_back({std::move(work), std::move(completion), context});
        return context;
    }
    const Duration took = run(work, *context);
    // Work that never paused completes synchronously inside dispatch.
    if (took == Duration(0)) {
        completion();
    } else {
        // Fired or stopped timers are pruned before adding, so the list holds only deliveries
        // still due.
        std::erase_if(deliveries_, [](const Timer& timer) { return !timer.isActive(); });
        deliveries_.push_back(EventLoop::main().startTimer(took, false, std::move(completion)));
    }
    return context;
}

void FakeWorkQueue::release() {
    // Cleared first, so anything dispatched by a completion below runs inline rather than being
    // queued again.
    hold = false;
    while (!pending.empty()) {
        // Taken off the queue before running, so a completion that inspects pending does not see
        // its own entry.
        auto next = std::move(pending.front());
        pending.pop_front();
        run(next.work, *next.context);
        next.completion();
    }
}

}  // namespace pellora
