// Runs each piece of work on a thread of its own (work may block for minutes, so no job
// waits for another) and hands the completion back to the main loop. The queue owns its
// threads: destroying it cancels the work still running and waits for those threads, so
// no worker outlives what it was given. Threads carry the queue's priority in their name;
// their scheduling priority stays the process's, because children started from a worker
// inherit it and the Engine's processes must not run lowered. Dispatch is called on the
// main thread; owned by main() (or a test).
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WorkQueue.h"

namespace pellora {

class ThreadWorkQueue final : public WorkQueue {
public:
    explicit ThreadWorkQueue(Priority priority);
    ~ThreadWorkQueue() override;
    ThreadWorkQueue(const ThreadWorkQueue&) = delete;
    ThreadWorkQueue& operator=(const ThreadWorkQueue&) = delete;

    std::shared_ptr<WorkContext> dispatch(std::function<void(WorkContext&)> work,
                                          std::function<void()> completion) override;

private:
    struct Worker;
    void joinFinished();

    const char* threadName_;
    std::mutex mutex_;
    std::list<std::shared_ptr<Worker>> workers_;
};

}  // namespace pellora
