/*
 * Keeps one session file consistent across saves and restore-guard updates. Each change reads
 * contents, edits the object with SessionFile, and hands it to write. write serializes it to the
 * optional background writer and remembers it in newest_, which contents serves while that writer
 * is still busy. An unreadable file blocks every change.
 */
#include "browser/SessionStore.h"

namespace pellora {

SessionStore::SessionStore(std::filesystem::path path, std::unique_ptr<SnapshotFileWriter> writer)
    : path_(std::move(path)), writer_(std::move(writer)) {}

SessionFile::Contents SessionStore::contents() {
    // Once the writer is idle the file holds the newest state (or a write failed and the
    // file is what there is): read it, so whatever else changed it counts.
    if (writer_ && writer_->isWriting() && newest_) return {SessionFile::State::object, *newest_};
    newest_.reset();
    return SessionFile::read(path_);
}

void SessionStore::save(const std::vector<SessionTab>& tabs) {
    SessionFile::Contents current = contents();
    // An unreadable file that could not be moved aside is never overwritten.
    if (current.state == SessionFile::State::unreadable) return;
    SessionFile::mergeTabs(current.object, tabs);
    write(std::move(current.object));
}

bool SessionStore::writeRestoreGuard(const std::string& tabId, const std::string& guard,
                                     const std::optional<std::string>& url, const std::optional<std::string>& title) {
    SessionFile::Contents current = contents();
    if (current.state == SessionFile::State::unreadable) return false;
    switch (SessionFile::setRestoreGuard(current.object, tabId, guard, url, title)) {
        case SessionFile::GuardChange::changed: return write(std::move(current.object));
        case SessionFile::GuardChange::unchanged: return true;
        case SessionFile::GuardChange::refused: return false;
    }
    // Reached only for a GuardChange value outside the three handled above.
    return false;
}

void SessionStore::flush() {
    if (writer_) writer_->flush();
}

bool SessionStore::write(Json object) {
    if (!writer_) return SessionFile::write(path_, object);
    // Health reflects the writes before this one; the failure of this write shows only on the next
    // call.
    const bool healthy = !writer_->lastWriteFailed();
    writer_->writeLater(SessionFile::serialize(object));
    newest_ = std::move(object);
    return healthy;
}

}  // namespace pellora
