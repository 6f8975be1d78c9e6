// What the page gets for a picked folder: every regular file below it (hidden files and
// folders skipped, symbolic links never followed), described for the page as a document
// of root name and entries, and the files themselves for the file input. The document is
// written on a worker while the folder is read, in parts of whole entries, and each part
// reaches the page as soon as it is full: the page parses one part while the next is read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "platform/WebView.h"
#include "platform/WorkQueue.h"

namespace pellora {

struct FolderPick {
    // A folder with more files than this is not handed over (the page would stall on it).
    static constexpr std::size_t kMaxFiles = 100'000;
    // A part is closed once its text reaches this many bytes: handing a script to the web
    // view copies it on the main thread, and a large folder's document in one script held
    // that thread for tens of milliseconds.
    static constexpr std::size_t kScriptPartBytes = 128 * 1024;

    // The view the delivery goes to, or null once the page that asked is gone.
    using Target = std::function<std::shared_ptr<WebView>()>;
    // Receives, on the reading thread, each script but the last as soon as it is written.
    using PartScript = std::function<void(std::string script)>;

    std::vector<std::string> files;    // the files' paths, in the entries' order
    std::vector<std::string> scripts;  // the scripts not handed to `PartScript`, the last among them

    // Reads `folder` and writes the scripts that hand its document to the page. Each
    // script's first line is `const part = <the part's JSON array, as a JSON string>;`; the
    // last one also holds `const rootName = <a JSON string>;` on its second line, puts the
    // parts together as the page's window.__PELLORA_LAST_FOLDER_PICK__, and fails when any
    // part is missing. Entries are {name, size, mtimeMs, relativePath}; an unreadable folder
    // gives none, a file whose attributes cannot be read gives -1 and 0. Absent when the
    // folder holds more than `maxFiles` files, or (with the reason in `error`) when a name
    // is not UTF-8; parts already handed over are then taken back out of the page by one
    // more script. Blocking file work: runs on a worker.
    static std::optional<FolderPick> of(const std::filesystem::path& folder, std::string& error,
                                        const PartScript& partScript = {},
                                        std::size_t partBytes = kScriptPartBytes,
                                        std::size_t maxFiles = kMaxFiles);

    // Runs `scripts` in the page world of the view `target` answers, one per turn of the
    // main loop; the parts are not waited for, since the last script fails without them.
    // True once the page holds the whole document.
    static Task<bool> deliver(std::vector<std::string> scripts, Target target);

    // How a folder's delivery ended.
    struct Delivery {
        enum class Outcome { delivered, tooLarge, undescribable, pageGone };
        Outcome outcome = Outcome::pageGone;
        std::vector<std::string> files;  // when delivered
        std::string error;               // when undescribable
    };
    // Reads `folder` on `queue` and hands each part to the page of `target` as soon as it
    // is written, the last once the folder is read.
    static Task<Delivery> deliverFolder(WorkQueue& queue, std::filesystem::path folder, Target target);
};

}  // namespace pellora
