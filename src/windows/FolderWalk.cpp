/*
 * Walks a picked folder depth first through directory descriptors. read lists a directory and
 * drops hidden names. It refuses a listing whose regular files would pass the limit, sorts the
 * names, then visits each one in turn. visit resolves an unknown type with fstatat relative to the
 * parent descriptor and descends into folders with openat. Each regular file is recorded in the
 * scripts and in files_. A false from any level stops the whole walk.
 */
#include "windows/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace pellora {

FolderWalk::FolderWalk(std::string rootPath, std::string rootName, FolderPickScripts& scripts,
                       std::vector<std::string>& files, std::size_t maxFiles)
    : rootPath_(std::move(rootPath)), rootName_(std::move(rootName)), scripts_(scripts), files_(files),
      maxFiles_(maxFiles) {
    // Ensures rootPath_ + path joins correctly, e.g. "/a" becomes "/a/".
    if (rootPath_.empty() || rootPath_.back() != '/') rootPath_ += '/';
}

bool FolderWalk::read(int fd, const std::string& relative) {
    // Closed however the read ends, a name that cannot be described included.
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(fd), ::closedir);
    // If fdopendir fails, the descriptor is closed here and the folder counts as empty, so the
    // walk goes on.
    if (!directory) {
        ::close(fd);
        return true;
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    std::size_t listedFiles = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        // Hidden entries, and with them "." and "..", are skipped.
        if (entry->d_name[0] == '.') continue;
        // Only entries reported as DT_REG are counted here; visit checks the others. Example: with
        // 9 files taken and a maximum of 10, the second regular file in this listing gives 9 + 2 >
        // 10 and ends the walk.
        if (entry->d_type == DT_REG && files_.size() + ++listedFiles > maxFiles_) return false;
        entries.emplace_back(entry->d_name, entry->d_type);
    }
    // Pairs sort by name first, and names are unique within a directory, so the order is that of
    // the names' bytes.
    std::sort(entries.begin(), entries.end());
    bool withinLimit = true;
    // The loop stops at the first visit that reports the limit reached.
    for (auto it = entries.begin(); withinLimit && it != entries.end(); ++it)
        withinLimit = visit(::dirfd(directory.get()), it->first, it->second, relative);
    return withinLimit;
}

bool FolderWalk::visit(int fd, const std::string& name, unsigned char type, const std::string& relative) {
    struct stat attributes {};
    bool haveAttributes = false;
    if (type == DT_UNKNOWN) {
        haveAttributes = ::fstatat(fd, name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) == 0;
        // A failed stat leaves DT_UNKNOWN. Any kind that is neither folder nor regular file
        // becomes DT_LNK, and both are skipped below.
        type = !haveAttributes               ? DT_UNKNOWN
               : S_ISDIR(attributes.st_mode) ? DT_DIR
               : S_ISREG(attributes.st_mode) ? DT_REG
                                             : DT_LNK;
    }
    if (type == DT_DIR) {
        // A folder that cannot be opened (no permission, gone meanwhile) is skipped.
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // An unopenable folder is skipped with true. Otherwise read takes over the new descriptor
        // and closes it. O_NOFOLLOW refuses a symlink put in the folder's place.
        return inner < 0 || read(inner, relative + name + "/");
    }
    // Symbolic links are never followed, whatever they point at; other kinds are no files.
    if (type != DT_REG) return true;
    // Catches files whose type was unknown in the listing and so escaped the count in read.
    if (files_.size() == maxFiles_) return false;
    if (!haveAttributes) haveAttributes = ::fstatat(fd, name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) == 0;
    // A size of -1 and a time of 0 mark a file whose attributes could not be read.
    std::int64_t size = -1, mtimeMs = 0;
    if (haveAttributes) {
        size = static_cast<std::int64_t>(attributes.st_size);
        // Example: 1 s and 2,500,000 ns give 1002 ms.
        mtimeMs = static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1'000'000;
    }
    const std::string path = relative + name;
    scripts_.add(name, size, mtimeMs, rootName_ + "/" + path);
    files_.push_back(rootPath_ + path);
    return true;
}

}  // namespace pellora
