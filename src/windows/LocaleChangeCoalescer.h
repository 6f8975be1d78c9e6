// The page's language reports, applied at most once per quarter second: a report opens a
// 250 ms window, later reports within it replace it, and the last one is applied when the
// window closes. A page that changes its language in a loop thus stores it and relocalizes
// the windows at most four times a second. Main thread only; owned by the page bridge
// handler (its timer dies with it).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/EventLoop.h"

namespace pellora {

class LocaleChangeCoalescer {
public:
    static constexpr Duration kWindow = std::chrono::milliseconds(250);

    explicit LocaleChangeCoalescer(std::function<void(const std::string& locale)> apply);

    // False, and nothing happens, unless `locale` is one of the desktop languages.
    bool request(const std::string& locale);

private:
    std::function<void(const std::string&)> apply_;
    std::optional<std::string> pending_;
    Timer timer_;
};

}  // namespace pellora
