#include "platform/posix/LinuxProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace pellora {

namespace {

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
constexpr unsigned long kExitingFlag = 0x00000004;       // PF_EXITING

// Reads what is left of an open /proc file; absent when a read fails (a process file fails
// once its process has been reaped). With `oneLine` the read stops at the line's end: the
// kernel hands out a one-line file whole, so the extra read that would only see its end is
// saved.
std::optional<std::string> readOpenFile(const Fd& fd, bool oneLine) {
    if (fd.get() < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (!(oneLine && text.ends_with('\n'))) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

Fd openProcFile(int dirFd, const char* path) { return Fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC)); }

// Reads a small /proc file relative to `dirFd`; absent when it cannot be opened or read.
std::optional<std::string> readProcFile(int dirFd, const char* path, bool oneLine = false) {
    return readOpenFile(openProcFile(dirFd, path), oneLine);
}

// "<pid>" or "<pid>/<entry>", relative to the /proc directory, without allocating.
class ProcPath {
public:
    ProcPath(std::int32_t pid, std::string_view entry = {}) {
        auto [end, ec] = std::to_chars(text_, text_ + kNumberRoom, pid);
        if (!entry.empty() && entry.size() < sizeof text_ - kNumberRoom - 2) {
            *end++ = '/';
            end = std::copy(entry.begin(), entry.end(), end);
        }
        *end = '\0';
    }
    const char* c_str() const { return text_; }

private:
    static constexpr std::size_t kNumberRoom = 12;
    char text_[32];
};

template <typename T>
bool parseNumber(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<std::int32_t> numericName(const char* name) {
    std::int32_t pid = 0;
    if (!parseNumber(std::string_view(name), pid) || pid <= 0) return std::nullopt;
    return pid;
}

std::uint64_t readBootTime() {
    auto text = readProcFile(AT_FDCWD, "/proc/stat");
    if (!text) return 0;
    auto at = text->find("\nbtime ");
    if (at == std::string::npos) return 0;
    auto start = at + 7;
    auto end = text->find('\n', start);
    std::uint64_t value = 0;
    parseNumber(std::string_view(*text).substr(start, end - start), value);
    return value;
}

// Visits the entries of `dir` named by a positive number (processes in /proc, threads in a
// task directory) until `visit` answers false, then closes `dir`; false when it is null.
template <typename Visit>
bool forEachNumberedEntry(DIR* dir, Visit visit) {
    if (!dir) return false;
    while (dirent* item = ::readdir(dir)) {
        auto id = numericName(item->d_name);
        if (id && !visit(::dirfd(dir), item->d_name, *id)) break;
    }
    ::closedir(dir);
    return true;
}

template <typename Visit>
bool forEachProcessDirectory(Visit visit) {
    return forEachNumberedEntry(::opendir("/proc"), visit);
}

}  // namespace

LinuxProcessTable::LinuxProcessTable()
    : proc_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      bootTime_(readBootTime()),
      userId_(::geteuid()),
      processId_(::getpid()),
      childrenListed_(::faccessat(proc_.get(), "thread-self/children", R_OK, 0) == 0) {
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks > 0) ticksPerSecond_ = ticks;
}

std::uint32_t LinuxProcessTable::currentUserId() const { return userId_; }

std::int32_t LinuxProcessTable::currentProcessId() const { return processId_; }

int LinuxProcessTable::countProcesses(std::uint32_t) {
    // Every process id is a bound on the ones the user owns; counting needs no stat.
    int count = 0;
    bool listed = forEachProcessDirectory([&](int, const char*, std::int32_t) {
        ++count;
        return true;
    });
    return listed ? count : -1;
}

std::optional<std::vector<std::int32_t>> LinuxProcessTable::listProcesses(std::uint32_t uid,
                                                                          std::size_t capacity) {
    std::vector<std::int32_t> ids;
    bool listed = forEachProcessDirectory([&](int dirFd, const char* name, std::int32_t pid) {
        struct stat status {};
        // The directory belongs to the process's effective user.
        if (::fstatat(dirFd, name, &status, 0) == 0 && status.st_uid == uid) ids.push_back(pid);
        return ids.size() < capacity;
    });
    if (!listed) return std::nullopt;
    return ids;
}

std::optional<std::vector<std::int32_t>> LinuxProcessTable::processIds() {
    std::vector<std::int32_t> ids;
    if (!forEachProcessDirectory([&](int, const char*, std::int32_t pid) {
            ids.push_back(pid);
            return true;
        })) {
        return std::nullopt;
    }
    return ids;
}

std::optional<LinuxProcessTable::StatFields> LinuxProcessTable::parseStat(std::string_view text) {
    // "pid (comm) S ppid pgrp session tty tpgid flags ... starttime(22nd field) ..."
    auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    StatFields fields;
    int index = 3;  // field number of the next token
    while (!rest.empty() && index <= 22) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find_first_of(" \n");
        std::string_view token = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        bool ok = true;
        switch (index) {
            case 3: ok = token.size() == 1; fields.state = token.empty() ? 0 : token[0]; break;
            case 4: ok = parseNumber(token, fields.parent); break;
            case 9: ok = parseNumber(token, fields.flags); break;
            case 22: ok = parseNumber(token, fields.startTicks); break;
            default: break;
        }
        if (!ok) return std::nullopt;
        ++index;
    }
    if (index <= 22) return std::nullopt;
    return fields;
}

std::optional<ProcessInfo> LinuxProcessTable::info(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto sighting = look(pid, false);
    if (!sighting) return std::nullopt;
    return sighting->info;
}

std::optional<ProcessSighting> LinuxProcessTable::sight(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    return look(pid, true);
}

std::optional<ProcessSighting> LinuxProcessTable::look(std::int32_t pid, bool withExecutable) {
    // An open stat file stays with the process it was opened for and fails to read once that
    // process has been reaped; until then no other process can have its id. So whatever is
    // looked up by the id between the open and a successful read belongs to the same
    // process, without holding a descriptor of its directory.
    Fd stat = openProcFile(proc_.get(), ProcPath(pid, "stat").c_str());
    if (stat.get() < 0) return std::nullopt;
    // The directory belongs to the process's effective user: one stat instead of reading
    // and parsing /proc/<pid>/status.
    struct stat owner {};
    if (::fstatat(proc_.get(), ProcPath(pid).c_str(), &owner, 0) != 0) return std::nullopt;
    std::optional<std::string> executable;
    if (withExecutable) executable = executableAt(proc_.get(), ProcPath(pid, "exe").c_str());
    auto statText = readOpenFile(stat, true);
    if (!statText) return std::nullopt;
    auto info = record(pid, *statText, owner.st_uid);
    if (!info) return std::nullopt;
    return ProcessSighting{*info, std::move(executable)};
}

std::optional<ProcessInfo> LinuxProcessTable::record(std::int32_t pid, std::string_view statText,
                                                     std::uint32_t owner) const {
    auto fields = parseStat(statText);
    if (!fields) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.parent = fields->parent;
    info.uid = owner;
    info.zombie = fields->state == 'Z' || fields->state == 'X';
    info.kernelThread = (fields->flags & kKernelThreadFlag) != 0;
    info.exiting = (fields->flags & kExitingFlag) != 0;
    const auto ticks = static_cast<unsigned long long>(ticksPerSecond_);
    info.startSeconds = bootTime_ + fields->startTicks / ticks;
    info.startMicroseconds = (fields->startTicks % ticks) * 1'000'000ULL / ticks;
    return info;
}

std::optional<std::string> LinuxProcessTable::executablePath(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    return executableAt(proc_.get(), ProcPath(pid, "exe").c_str());
}

std::optional<std::string> LinuxProcessTable::executableAt(int directory, const char* link) {
    char buffer[4096];
    ssize_t length = ::readlinkat(directory, link, buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(length));
    // The kernel marks an executable that was replaced or removed after the start.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

bool LinuxProcessTable::executableHidden(std::int32_t pid) {
    if (pid <= 0) return false;
    char buffer[1];
    return ::readlinkat(proc_.get(), ProcPath(pid, "exe").c_str(), buffer, sizeof buffer) < 0 &&
           (errno == EACCES || errno == EPERM);
}

std::optional<std::vector<std::string>> LinuxProcessTable::commandLine(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = readProcFile(proc_.get(), ProcPath(pid, "cmdline").c_str());
    if (!text) return std::nullopt;
    std::vector<std::string> arguments;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return arguments;
}

std::optional<std::string> LinuxProcessTable::commandName(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = readProcFile(proc_.get(), ProcPath(pid, "comm").c_str(), true);
    if (!text) return std::nullopt;
    if (text->ends_with('\n')) text->pop_back();
    return text;
}

std::optional<std::vector<std::int32_t>> LinuxProcessTable::children(std::int32_t pid) {
    if (pid <= 0 || !childrenListed_) return std::nullopt;
    // A thread that exits hands its children to another thread of the process, perhaps one
    // already read: a thread that vanished during the reading starts it over.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::vector<std::int32_t> ids;
        switch (readChildren(pid, ids)) {
            case ChildrenRead::complete: return ids;
            case ChildrenRead::gone: return std::vector<std::int32_t>{};  // its children went to a reaper
            case ChildrenRead::unreadable: return std::nullopt;
            case ChildrenRead::threadVanished: break;
        }
    }
    return std::nullopt;
}

LinuxProcessTable::ChildrenRead LinuxProcessTable::readChildren(std::int32_t pid,
                                                                std::vector<std::int32_t>& ids) const {
    const int tasks = ::openat(proc_.get(), ProcPath(pid, "task").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return errno == ENOENT || errno == ESRCH ? ChildrenRead::gone : ChildrenRead::unreadable;
    DIR* dir = ::fdopendir(tasks);
    if (!dir) ::close(tasks);
    auto outcome = ChildrenRead::complete;
    const bool listed = forEachNumberedEntry(dir, [&](int taskDir, const char*, std::int32_t tid) {
        auto text = readProcFile(taskDir, ProcPath(tid, "children").c_str());
        if (!text) {
            outcome = errno == ENOENT || errno == ESRCH ? ChildrenRead::threadVanished : ChildrenRead::unreadable;
            return false;
        }
        for (std::string_view rest(*text); !rest.empty();) {
            const auto space = rest.find(' ');
            std::int32_t child = 0;
            if (parseNumber(rest.substr(0, space), child)) ids.push_back(child);
            rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
        }
        return true;
    });
    return listed ? outcome : ChildrenRead::unreadable;
}

bool LinuxProcessTable::exists(std::int32_t pid) {
    if (pid <= 0) return false;  // never a process group or every process
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

int LinuxProcessTable::sendSignal(const ProcessIdentity& target, int signal) {
    if (target.pid <= 0) return ESRCH;
    // The descriptor holds on to whichever process has the id now; if that process still
    // started when the identity says, it is the one meant, and the descriptor cannot reach
    // a newcomer that takes the id later.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, target.pid, 0));
    if (pidfd < 0) return errno;
    auto current = info(target.pid);
    int result = ESRCH;
    if (current && current->identity() == target) {
        result = ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0 ? 0 : errno;
    }
    ::close(pidfd);
    return result;
}

}  // namespace pellora
