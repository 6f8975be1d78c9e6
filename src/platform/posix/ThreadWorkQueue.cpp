#include "platform/posix/ThreadWorkQueue.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "base/EventLoop.h"

namespace pellora {

namespace {

// A job's view of its worker: a cancellation flag with a wait that cancellation wakes.
class ThreadWorkContext final : public WorkContext {
public:
    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
    }
    bool isCancelled() const override {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    bool pause(Duration delay) override {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, delay, [this] { return cancelled_; });
    }
    Duration uptime() const override {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

}  // namespace

struct ThreadWorkQueue::Worker {
    std::thread thread;
    std::shared_ptr<ThreadWorkContext> context = std::make_shared<ThreadWorkContext>();
    std::atomic<bool> finished = false;
};

ThreadWorkQueue::ThreadWorkQueue(Priority priority)
    : threadName_(priority == Priority::utility ? "pellora-utility" : "pellora-default") {}

ThreadWorkQueue::~ThreadWorkQueue() {
    std::list<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker->context->cancel();
    for (auto& worker : workers) worker->thread.join();
}

void ThreadWorkQueue::joinFinished() {
    std::list<std::shared_ptr<Worker>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if ((*it)->finished) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (auto& worker : finished) worker->thread.join();
}

std::shared_ptr<WorkContext> ThreadWorkQueue::dispatch(std::function<void(WorkContext&)> work,
                                                       std::function<void()> completion) {
    joinFinished();
    auto worker = std::make_shared<Worker>();
    EventLoop* loop = &EventLoop::main();
    // The thread holds the worker only by address: the queue owns it until it was joined.
    Worker* self = worker.get();
    std::lock_guard lock(mutex_);
    // Throws std::system_error when no thread can be created; nothing is queued then.
    worker->thread = std::thread([self, loop, name = threadName_, work = std::move(work),
                                  completion = std::move(completion)]() mutable {
        pthread_setname_np(pthread_self(), name);
        try {
            work(*self->context);
        } catch (...) {
            // Work reports its own failures through its completion; nothing may end the thread.
        }
        loop->postFromAnyThread(std::move(completion));
        self->finished = true;
    });
    workers_.push_back(worker);
    return worker->context;
}

}  // namespace pellora
