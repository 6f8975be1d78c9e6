// A snapshot writer that writes only when told: a test holds a write "on its way", lets
// it land, or makes it fail.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/Files.h"
#include "platform/SnapshotFileWriter.h"

namespace pellora {

class FakeSnapshotFileWriter final : public SnapshotFileWriter {
public:
    explicit FakeSnapshotFileWriter(std::filesystem::path path) : path_(std::move(path)) {}

    void writeLater(std::string contents) override { waiting = std::move(contents); }
    void flush() override { land(); }
    bool isWriting() const override { return waiting.has_value(); }
    bool lastWriteFailed() const override { return failed; }

    // Writes what waits, or fails to when `failNext` is set.
    void land() {
        if (!waiting) return;
        failed = failNext || !writeFileAtomically(path_, *waiting, 0600);
        waiting.reset();
    }

    std::optional<std::string> waiting;
    bool failNext = false;
    bool failed = false;

private:
    std::filesystem::path path_;
};

}  // namespace pellora
