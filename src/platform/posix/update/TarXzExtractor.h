// Unpacks a .tar.xz with libarchive (xz itself decompressing in a child process, as under
// `tar -xJ`) so that nothing lands outside the destination: every
// entry is checked before it is written, and the first unsafe one ends the run. Refused:
// absolute paths and ".." components, symbolic and hard links that resolve outside,
// device files, fifos and sockets, setuid and setgid bits, an entry written over an
// earlier one, and anything that is not xz-compressed tar. Stateless; runs on a worker
// (it blocks on the disk for as long as the archive takes).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pellora {

class TarXzExtractor {
public:
    // Unpacks `archive` into the existing directory `destination`. Throws UpdaterError
    // (archiveRefused) naming the entry and the reason, or the write that failed (a full
    // disk); what was written by then stays for the caller to remove. `cancelled` is asked
    // between blocks; when it answers true the run ends with CancelledError.
    static void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
                        const std::function<bool()>& cancelled = {});

    // Why an entry of this path, link target and mode may not be unpacked; absent when it
    // may. `symlinkTarget` and `hardlinkTarget` are absent for other entries.
    static std::optional<std::string> refusal(const std::string& path, unsigned mode,
                                              const std::optional<std::string>& symlinkTarget,
                                              const std::optional<std::string>& hardlinkTarget);
};

}  // namespace pellora
