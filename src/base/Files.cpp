/*
 * File helpers over POSIX calls: a bounded whole-file read that reports why it failed, a replace
 * through a temporary sibling and rename, and directory creation one path component at a time.
 * Failures come back as a status or false, never as exceptions.
 */
#include "base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellora {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // Retries a write interrupted by a signal; a zero-byte write counts as failure so the loop
        // cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

FileContents readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    FileContents contents;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a nonexistent path is missing; permission and other open errors are unreadable.
        contents.status = errno == ENOENT ? FileReadStatus::missing : FileReadStatus::unreadable;
        return contents;
    }
    struct stat info {};
    // Only regular files are read; directories, devices and pipes count as unreadable.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        contents.status = FileReadStatus::unreadable;
        return contents;
    }
    contents.status = FileReadStatus::ok;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            contents.status = FileReadStatus::unreadable;
            break;
        }
        if (got == 0) break;
        // Checked before appending, so the buffer never grows past maxBytes; a file of exactly
        // maxBytes still reads as ok.
        if (contents.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            contents.status = FileReadStatus::tooLarge;
            break;
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // A failed or oversized read returns no partial bytes.
    if (contents.status != FileReadStatus::ok) contents.bytes.clear();
    return contents;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // mkstemp replaces the six X's with a unique suffix in the same directory, so the rename stays
    // on one file system.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    // Flushed before the rename: after a crash the name holds the old bytes or the new ones,
    // never an empty file.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor never leaks.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return ::chmod(path.c_str(), mode) == 0;
}

bool createDirectories(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace pellora
