// A work queue for unit tests over virtual time. By default it runs work inline on the
// test's thread; its pauses move a clock of its own instead of waiting, and a completion
// is delivered that much later on the loop, so work that polls "takes" its virtual time.
// With `hold`, work waits until the test calls release(), so a test can act while work is
// pending (start/stop interleavings, a liveness check still running). Counts dispatches.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/WorkQueue.h"

namespace pellora {

class FakeWorkQueue final : public WorkQueue {
public:
    std::shared_ptr<WorkContext> dispatch(std::function<void(WorkContext&)> work,
                                          std::function<void()> completion) override;
    // Runs the held work in order (and any dispatched meanwhile), each completion at once.
    void release();

    bool hold = false;
    int dispatches = 0;
    struct Pending {
        std::function<void(WorkContext&)> work;
        std::function<void()> completion;
        std::shared_ptr<WorkContext> context;
    };
    std::deque<Pending> pending;

private:
    std::vector<Timer> deliveries_;  // completions of work that paused, due later
    // Runs `work` now; returns how much virtual time its pauses took.
    static Duration run(const std::function<void(WorkContext&)>& work, WorkContext& context);
};

}  // namespace pellora
