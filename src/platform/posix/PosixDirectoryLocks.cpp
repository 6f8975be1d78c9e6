/*
 * Takes exclusive flock(2) locks on directories and tells whether a path is a directory of the
 * effective user. tryLock opens the directory itself and gives the descriptor to a FlockLock,
 * whose destructor closes it and so releases the lock.
 */
#include "platform/posix/PosixDirectoryLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellora {

namespace {

// The open directory carries the lock; closing it (also by the process ending) releases it.
class FlockLock final : public DirectoryLocks::Lock {
public:
    explicit FlockLock(int descriptor) : descriptor_(descriptor) {}
    ~FlockLock() override { ::close(descriptor_); }
    FlockLock(const FlockLock&) = delete;
    FlockLock& operator=(const FlockLock&) = delete;

private:
    int descriptor_;
};

}  // namespace

std::unique_ptr<DirectoryLocks::Lock> PosixDirectoryLocks::tryLock(const std::filesystem::path& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    // LOCK_NB fails at once when another holder has the lock, so tryLock returns null rather than
    // waiting.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<FlockLock>(descriptor);
}

bool PosixDirectoryLocks::isOwnDirectory(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace pellora
