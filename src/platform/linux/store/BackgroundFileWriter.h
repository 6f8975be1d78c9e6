// Writes snapshots of one file on a thread of its own, newest first: a snapshot handed over
// while an older one still waits replaces it, and a write made at once on the caller's
// thread supersedes every snapshot taken before it, so the file never goes back in time.
// Handed over on the main thread; the write runs on the writer's thread. Owned by the
// object whose file it writes; destruction writes what still waits, then joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/SnapshotFileWriter.h"

namespace pellora {

class BackgroundFileWriter final : public SnapshotFileWriter {
public:
    // `write` stores contents at the path and says whether that worked; called on either thread.
    using Write = std::function<bool(const std::string& contents)>;

    explicit BackgroundFileWriter(Write write);
    // Writers that replace each file atomically, created with `mode`: what the session
    // files of the application get, so that no page's save waits for the disk.
    static SnapshotFileWriterFactory atomicFiles(unsigned mode);
    ~BackgroundFileWriter() override;
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Writes `contents` later, on the writer's thread.
    void writeLater(std::string contents) override;
    // Writes `contents` now, on the caller's thread; false when that failed.
    bool writeNow(const std::string& contents);
    // Waits until nothing handed over is still unwritten (tests, shutdown).
    void flush() override;
    bool isWriting() const override;
    bool lastWriteFailed() const override { return lastWriteFailed_; }

private:
    void run();
    // Writes `contents` unless a newer snapshot reached the file first.
    bool writeIfNewest(std::uint64_t generation, const std::string& contents);

    Write write_;
    mutable std::mutex mutex_;  // guards the fields below
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;  // of the newest snapshot taken
    std::optional<std::pair<std::uint64_t, std::string>> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::mutex fileMutex_;               // one write at a time; guards writtenGeneration_
    std::uint64_t writtenGeneration_ = 0;
    std::atomic<bool> lastWriteFailed_ = false;
    std::thread thread_;                 // last: starts after every field above exists
};

}  // namespace pellora
