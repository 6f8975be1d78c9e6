// The update framework's updater as counters: how often it was started and asked to check.
#pragma once

#include <memory>

#include "platform/Updater.h"

namespace pellora {

class FakeUpdater final : public Updater {
public:
    struct Counts {
        int starts = 0;
        int checks = 0;
    };
    explicit FakeUpdater(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    void start() override { ++counts_->starts; }
    void checkForUpdates() override { ++counts_->checks; }

private:
    std::shared_ptr<Counts> counts_;
};

}  // namespace pellora
