// Writes whole snapshots of one file away from the main thread, in the order they were
// handed over: a newer snapshot always wins over an older one still waiting. Handed over
// on the main thread; owned by whoever keeps the file (one writer per file).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace pellora {

class SnapshotFileWriter {
public:
    virtual ~SnapshotFileWriter() = default;

    // Writes `contents` later, replacing any older snapshot still waiting.
    virtual void writeLater(std::string contents) = 0;
    // Waits until everything handed over is written (shutdown).
    virtual void flush() = 0;
    // Something handed over is not in the file yet.
    virtual bool isWriting() const = 0;
    // The most recent write that ran failed.
    virtual bool lastWriteFailed() const = 0;
};

// Makes the writer of the file at a path.
using SnapshotFileWriterFactory = std::function<std::unique_ptr<SnapshotFileWriter>(const std::filesystem::path&)>;

}  // namespace pellora
