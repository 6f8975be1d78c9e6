/*
 * Default ProcessTable behaviour for sight and children, built only on its other virtual members.
 */
#include "platform/ProcessTable.h"

namespace pellora {

std::optional<ProcessSighting> ProcessTable::sight(std::int32_t pid) {
    auto record = info(pid);
    if (!record) return std::nullopt;
    ProcessSighting sighting{*record, executablePath(pid)};
    if (sighting.executable) {
        auto again = info(pid);
        // A vanished record or a different start time means the pid may have been reused between
        // the reads, so the path is not kept for this record.
        if (!again || again->identity() != record->identity()) sighting.executable.reset();
    }
    return sighting;
}

std::optional<std::vector<std::int32_t>> ProcessTable::children(std::int32_t) { return std::nullopt; }

}  // namespace pellora
