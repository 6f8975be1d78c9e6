#include "platform/posix/ExecutableLocator.h"

#include <chrono>
#include <thread>

namespace pellora {

namespace {

// Five looks 10 ms apart: long enough for the kernel to finish tearing down an exiting
// process, short enough not to hold up a snapshot.
constexpr int kExitGraceLooks = 5;
constexpr auto kExitGraceStep = std::chrono::milliseconds(10);

}  // namespace

ExecutableLookup ExecutableLocator::hidden(ProcessTable& table, std::int32_t pid) {
    ExecutableLookup lookup{ExecutableLookup::Kind::hidden, {}, {}};
    lookup.clues.arguments = table.commandLine(pid).value_or(std::vector<std::string>{});
    lookup.clues.commandName = table.commandName(pid).value_or("");
    return lookup;
}

ExecutableLookup ExecutableLocator::locate(ProcessTable& table, const ProcessIdentity& identity) {
    for (int look = 0;; ++look) {
        if (auto path = table.executablePath(identity.pid)) {
            return {ExecutableLookup::Kind::path, std::move(*path), {}};
        }
        if (table.executableHidden(identity.pid)) return hidden(table, identity.pid);
        const auto info = table.info(identity.pid);
        if (!info || info->zombie || info->identity() != identity) return {};
        if (look == kExitGraceLooks) {
            // Still inside exit on a busy machine: it runs nothing from anywhere any more.
            if (info->exiting) return {};
            return {ExecutableLookup::Kind::unverifiable, {}, {}};
        }
        std::this_thread::sleep_for(kExitGraceStep);
    }
}

}  // namespace pellora
