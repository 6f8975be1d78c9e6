// Callbacks that outlive a call hold their owner weakly and do nothing once it is gone.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "base/Task.h"

namespace pellora {

// Wraps `action(owner, args...)` so it runs only while `owner` is alive.
template <typename T, typename F>
auto weakClosure(const std::shared_ptr<T>& owner, F action) {
    return [weak = std::weak_ptr<T>(owner), action = std::move(action)](auto&&... args) mutable {
        if (auto strong = weak.lock()) action(*strong, std::forward<decltype(args)>(args)...);
    };
}

template <typename T, typename F>
auto weakClosure(const std::weak_ptr<T>& owner, F action) {
    return [weak = owner, action = std::move(action)](auto&&... args) mutable {
        if (auto strong = weak.lock()) action(*strong, std::forward<decltype(args)>(args)...);
    };
}

// A task that runs `owner`'s `operation` without keeping the owner alive while it waits: it
// starts only while the owner exists and holds it weakly from then on. The owner keeps the
// spawned task's handle as a ScopedTask, so its end cancels the work it started.
template <typename Owner, typename... Params, typename... Args>
Task<void> weakTask(std::weak_ptr<Owner> owner, Task<void> (Owner::*operation)(Params...), Args... args) {
    std::optional<Task<void>> body;
    if (auto strong = owner.lock()) body.emplace((strong.get()->*operation)(std::move(args)...));
    if (body) co_await std::move(*body);
}

}  // namespace pellora
