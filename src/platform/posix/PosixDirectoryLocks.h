// Directory locks as flock(2) locks on the directory itself, and ownership from lstat(2).
// Stateless; any thread.
#pragma once

#include "platform/DirectoryLocks.h"

namespace pellora {

class PosixDirectoryLocks final : public DirectoryLocks {
public:
    std::unique_ptr<Lock> tryLock(const std::filesystem::path& directory) override;
    bool isOwnDirectory(const std::filesystem::path& path) override;
};

}  // namespace pellora
