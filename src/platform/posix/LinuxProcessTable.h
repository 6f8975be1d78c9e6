// The process table read from /proc: /proc/<pid>/stat for parent, state, flags and start
// time (boot time + start ticks), the owner of /proc/<pid> for the effective user id (the
// kernel keeps the directory with the effective owner even for a process that is not
// dumpable, whose files inside it turn to root), /proc/<pid>/exe for the executable,
// cmdline and comm for its arguments and short name, each thread's children file for a
// process's children, and pidfds for signals. Files are
// opened relative to one descriptor of /proc. Stateless apart from that descriptor and
// constants read once (boot time, clock ticks, and this process's id and effective user,
// which it never changes); any thread. Owned by main() and shared.
#pragma once

#include "platform/ProcessTable.h"
#include "platform/posix/Fd.h"

namespace pellora {

class LinuxProcessTable final : public ProcessTable {
public:
    LinuxProcessTable();

    std::uint32_t currentUserId() const override;
    std::int32_t currentProcessId() const override;
    int countProcesses(std::uint32_t uid) override;
    std::optional<std::vector<std::int32_t>> listProcesses(std::uint32_t uid,
                                                           std::size_t capacity) override;
    std::optional<std::vector<std::int32_t>> processIds() override;
    std::optional<ProcessInfo> info(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    bool executableHidden(std::int32_t pid) override;
    std::optional<std::vector<std::string>> commandLine(std::int32_t pid) override;
    std::optional<std::string> commandName(std::int32_t pid) override;
    // Holds on to the process through its open stat file, which fails to read once the
    // process is gone, even if the id is reused: no second read of the record.
    std::optional<ProcessSighting> sight(std::int32_t pid) override;
    bool listsChildren() const override { return childrenListed_; }
    // Read from /proc/<pid>/task/<tid>/children for each thread.
    std::optional<std::vector<std::int32_t>> children(std::int32_t pid) override;
    bool exists(std::int32_t pid) override;
    int sendSignal(const ProcessIdentity& target, int signal) override;

    // Parses the text of /proc/<pid>/stat (the command name may hold any bytes). Absent
    // when malformed.
    struct StatFields {
        char state = 0;
        std::int32_t parent = 0;
        unsigned long flags = 0;
        unsigned long long startTicks = 0;
    };
    static std::optional<StatFields> parseStat(std::string_view text);

private:
    // The record, and with `withExecutable` the executable, of one process, all read from it
    // while it held the id.
    std::optional<ProcessSighting> look(std::int32_t pid, bool withExecutable);
    std::optional<ProcessInfo> record(std::int32_t pid, std::string_view statText, std::uint32_t owner) const;
    enum class ChildrenRead { complete, gone, threadVanished, unreadable };
    ChildrenRead readChildren(std::int32_t pid, std::vector<std::int32_t>& ids) const;
    // The target of the executable link `link` names relative to `directory`.
    static std::optional<std::string> executableAt(int directory, const char* link);

    Fd proc_;
    std::uint64_t bootTime_ = 0;
    long ticksPerSecond_ = 100;
    std::uint32_t userId_ = 0;
    std::int32_t processId_ = 0;
    bool childrenListed_ = false;  // the kernel lists children (CONFIG_PROC_CHILDREN)
};

}  // namespace pellora
