// One download of a browser as the engine reports it on every change (a value), and the
// hold on it that lets the downloads' owner cancel it while it runs. Main thread only; the
// engine hands a fresh report to the browser's handlers with each change.
#pragma once

#include <cstdint>
#include <string>

namespace pellora {

enum class BrowserDownloadState { inProgress, complete, cancelled, failed };

struct BrowserDownloadItem {
    // Counted per browser from 1.
    std::uint32_t id = 0;
    std::string suggestedFileName;
    // Empty until the file's place is decided.
    std::string fullPath;
    std::int64_t receivedBytes = 0;
    // -1 while the size is unknown.
    std::int64_t totalBytes = -1;
    // -1 while the size is unknown.
    int percentComplete = -1;
    BrowserDownloadState state = BrowserDownloadState::inProgress;
};

class BrowserDownloadCallback {
public:
    virtual ~BrowserDownloadCallback() = default;
    // Stops the download; its last report says "cancelled". Does nothing once it ended.
    virtual void cancel() = 0;
};

}  // namespace pellora
