// Where a live process runs from, as far as the kernel tells: its executable's path; or
// that the executable is hidden (the process is not dumpable), with the clues left to judge
// it by; or that the process has gone. A process on its way out loses its executable a
// moment before it turns into a zombie, so a missing executable gets that moment before it
// counts as unverifiable; one the kernel still shows inside exit after it counts as gone. Shared by the application's process inspection and the
// finalizer; stateless, any thread (it may block its caller for about 50 ms).
#pragma once

#include <string>

#include "platform/ProcessTable.h"
#include "platform/posix/HiddenExecutableRule.h"

namespace pellora {

struct ExecutableLookup {
    enum class Kind { path, hidden, gone, unverifiable };
    Kind kind = Kind::gone;
    std::string path;           // kind == path: absolute, links resolved
    HiddenProcessClues clues;   // kind == hidden
};

class ExecutableLocator {
public:
    // `identity` is the process as listed; a process that no longer matches it has gone.
    static ExecutableLookup locate(ProcessTable& table, const ProcessIdentity& identity);

private:
    static ExecutableLookup hidden(ProcessTable& table, std::int32_t pid);
};

}  // namespace pellora
