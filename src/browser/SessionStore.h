// One session file as every window of its profile shares it: saves and restore guards
// change the newest state and hand it to the file's writer, which writes it away from the
// main thread; while a write is still on its way, reads see that state rather than the
// older file, so a window never drops what another has just saved. Without a writer,
// changes are written at once. Main thread only; owned by the browser runtime, one per
// session file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/SessionFile.h"
#include "platform/SnapshotFileWriter.h"

namespace pellora {

class SessionStore {
public:
    // `writer` may be absent: changes are then written at once.
    SessionStore(std::filesystem::path path, std::unique_ptr<SnapshotFileWriter> writer);

    SessionFile::Contents contents();
    void save(const std::vector<SessionTab>& tabs);
    // False when the file is unreadable, the tab has no room, or the last write failed
    // (the guard might never reach the file).
    bool writeRestoreGuard(const std::string& tabId, const std::string& guard, const std::optional<std::string>& url,
                           const std::optional<std::string>& title);
    // Waits until every change is in the file (shutdown).
    void flush();

private:
    bool write(Json object);

    std::filesystem::path path_;
    std::unique_ptr<SnapshotFileWriter> writer_;
    std::optional<Json> newest_;  // the last state handed to the writer
};

}  // namespace pellora
