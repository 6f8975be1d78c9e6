// Fake directory locks: a set of held directories (released when their lock goes) and a
// set of directories that belong to another user. Main thread or one work queue at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <set>

#include "platform/DirectoryLocks.h"

namespace pellora {

class FakeDirectoryLocks final : public DirectoryLocks {
public:
    std::unique_ptr<Lock> tryLock(const std::filesystem::path& directory) override {
        if (!std::filesystem::is_directory(directory) || !held->insert(directory).second) return nullptr;
        return std::make_unique<HeldLock>(held, directory);
    }
    bool isOwnDirectory(const std::filesystem::path& path) override {
        return std::filesystem::is_directory(std::filesystem::symlink_status(path)) && !foreign.contains(path);
    }

    // Directories locked now, by the code under test or by the test (a live sync elsewhere).
    std::shared_ptr<std::set<std::filesystem::path>> held = std::make_shared<std::set<std::filesystem::path>>();
    std::set<std::filesystem::path> foreign;

private:
    class HeldLock final : public Lock {
    public:
        HeldLock(std::shared_ptr<std::set<std::filesystem::path>> held, std::filesystem::path path)
            : held_(std::move(held)), path_(std::move(path)) {}
        ~HeldLock() override { held_->erase(path_); }

    private:
        std::shared_ptr<std::set<std::filesystem::path>> held_;
        std::filesystem::path path_;
    };
};

}  // namespace pellora
