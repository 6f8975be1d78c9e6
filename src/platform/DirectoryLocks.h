// Advisory locks that mark a directory as in use by a live process. A lock lasts while its
// holder keeps it or until the holding process ends, however it ends, so a directory whose
// lock can be taken is provably left over. Safe on any thread; owned by main() (or a test)
// and shared by the objects that keep work directories.
#pragma once

#include <filesystem>
#include <memory>

namespace pellora {

class DirectoryLocks {
public:
    // A held lock; destroying it releases the lock.
    class Lock {
    public:
        virtual ~Lock() = default;
    };

    virtual ~DirectoryLocks() = default;

    // The exclusive lock of `directory`, when nobody else holds it; absent when another
    // holder has it or the directory cannot be opened.
    virtual std::unique_ptr<Lock> tryLock(const std::filesystem::path& directory) = 0;
    // Whether `path` is a directory itself (not a link to one) that belongs to this user.
    virtual bool isOwnDirectory(const std::filesystem::path& path) = 0;
};

}  // namespace pellora
