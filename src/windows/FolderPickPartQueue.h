// The parts of a folder pick that the reading thread hands over, run in the page one per
// turn of the main loop: parts that arrive together must not hold the loop together. Main
// thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "windows/FolderPick.h"

namespace pellora {

class FolderPickPartQueue : public std::enable_shared_from_this<FolderPickPartQueue> {
public:
    explicit FolderPickPartQueue(FolderPick::Target target);

    const FolderPick::Target& target() const { return target_; }
    void push(std::string script);
    // Resolves once every part handed over so far has been run.
    void whenDrained(std::function<void(bool)> resolve);

private:
    void postPump();
    void pump();

    FolderPick::Target target_;
    std::deque<std::string> waiting_;
    bool pumping_ = false;
    std::function<void(bool)> drained_;
};

}  // namespace pellora
