/*
 * Keeps one file's snapshots in order with a generation number that mutex_ hands out. writeLater
 * parks at most one snapshot in pending_, and run takes it on the thread and writes it with mutex_
 * released. writeNow discards what is parked and writes on the caller's thread. Both paths pass
 * through writeIfNewest, which under fileMutex_ skips any generation at or below the last one
 * written. Destruction sets stopping_, and the thread writes what is still parked before it ends.
 */
#include "platform/linux/store/BackgroundFileWriter.h"

#include <utility>

#include "base/Files.h"

namespace pellora {

BackgroundFileWriter::BackgroundFileWriter(Write write) : write_(std::move(write)), thread_([this] { run(); }) {}

SnapshotFileWriterFactory BackgroundFileWriter::atomicFiles(unsigned mode) {
    return [mode](const std::filesystem::path& path) -> std::unique_ptr<SnapshotFileWriter> {
        return std::make_unique<BackgroundFileWriter>(
            [path, mode](const std::string& contents) { return writeFileAtomically(path, contents, mode); });
    };
}

BackgroundFileWriter::~BackgroundFileWriter() {
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ so that run's wait predicate sees it. run returns only once nothing is
        // parked, so the join below waits for that last write.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundFileWriter::writeLater(std::string contents) {
    {
        std::lock_guard lock(mutex_);
        // This replaces any older snapshot still parked. Handing over A (generation 1) and then B
        // (generation 2) before the thread wakes writes only B.
        pending_.emplace(++generation_, std::move(contents));
    }
    changed_.notify_all();
}

bool BackgroundFileWriter::writeNow(const std::string& contents) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        // A parked snapshot is older than this one and would be skipped anyway.
        pending_.reset();
    }
    return writeIfNewest(generation, contents);
}

void BackgroundFileWriter::flush() {
    std::unique_lock lock(mutex_);
    // writing_ counts too, because run clears pending_ before its write ends.
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

bool BackgroundFileWriter::isWriting() const {
    std::lock_guard lock(mutex_);
    return pending_ || writing_;
}

void BackgroundFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;  // stopping, and everything handed over is written
        auto [generation, contents] = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        // Released during the disk write so that callers can keep handing over snapshots.
        lock.unlock();
        writeIfNewest(generation, contents);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

bool BackgroundFileWriter::writeIfNewest(std::uint64_t generation, const std::string& contents) {
    std::lock_guard lock(fileMutex_);
    // Skipping counts as success. If the thread took generation 2 and writeNow with generation 3
    // reaches the file first, generation 2 is dropped.
    if (generation <= writtenGeneration_) return true;
    // Advanced before writing, so an older snapshot cannot follow even if this write fails.
    writtenGeneration_ = generation;
    const bool written = write_(contents);
    lastWriteFailed_ = !written;
    return written;
}

}  // namespace pellora
