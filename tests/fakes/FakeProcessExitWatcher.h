// Fake process-exit watcher: keeps the callbacks of the live watches by process id; the
// test ends a process with exit().
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ProcessExitWatcher.h"

namespace pellora {

class FakeProcessExitWatcher final : public ProcessExitWatcher {
public:
    std::unique_ptr<Watch> watch(std::int32_t pid, std::function<void()> onExit) override {
        const int id = nextId_++;
        watches_[id] = Entry{pid, std::move(onExit)};
        return std::make_unique<FakeWatch>(this->watches_, id);
    }

    // Calls every live watch of `pid` once, as the platform would when the process ends.
    void exit(std::int32_t pid) {
        std::vector<std::function<void()>> due;
        std::erase_if(watches_, [&](auto& entry) {
            if (entry.second.pid != pid) return false;
            due.push_back(std::move(entry.second.onExit));
            return true;
        });
        for (auto& onExit : due) onExit();
    }

    std::size_t watching(std::int32_t pid) const {
        return std::count_if(watches_.begin(), watches_.end(), [pid](const auto& entry) { return entry.second.pid == pid; });
    }

private:
    struct Entry {
        std::int32_t pid = 0;
        std::function<void()> onExit;
    };
    class FakeWatch final : public Watch {
    public:
        FakeWatch(std::map<int, Entry>& watches, int id) : watches_(watches), id_(id) {}
        ~FakeWatch() override { watches_.erase(id_); }

    private:
        std::map<int, Entry>& watches_;
        int id_;
    };

    std::map<int, Entry> watches_;
    int nextId_ = 0;
};

}  // namespace pellora
