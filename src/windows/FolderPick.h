// What the page gets for a picked folder: every regular file below it (hidden files and
// folders skipped, symbolic links never followed), described for the page as a document
// of root name and entries, and the files themselves for the file input. Finding and
// describing are blocking file work and run on a worker; the result is a value, and only
// its delivery to the page runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Task.h"
#include "platform/WebView.h"

namespace pellora {

struct FolderPick {
    // A folder with more files than this is not handed over (the page would stall on it).
    static constexpr std::size_t kMaxFiles = 100'000;
    // The entries reach the page in parts of about this many bytes of text, a script each:
    // handing a script to the web view copies it on the main thread, and a large folder's
    // document in one script held that thread for tens of milliseconds.
    static constexpr std::size_t kScriptPartBytes = 128 * 1024;

    // The view the delivery goes to, or null once the page that asked is gone.
    using Target = std::function<std::shared_ptr<WebView>()>;

    struct Entry {
        std::string name;
        std::int64_t size = -1;
        std::int64_t mtimeMs = 0;
        std::string relativePath;
    };

    // The document the page gets: {"rootName", "entries": [{name, size, mtimeMs, relativePath}]}.
    std::string rootName;
    std::vector<Entry> entries;
    std::vector<std::string> files;    // the files' paths, in the entries' order
    std::vector<std::string> scripts;  // once described: what hands the document to the page, in order

    // The pick of `folder`; absent when it holds more than kMaxFiles files. An unreadable
    // folder gives no entries; a file whose attributes cannot be read gives -1 and 0.
    static std::optional<FolderPick> of(const std::filesystem::path& folder);

    // Writes the document into `scripts` and lets the entries go, so that neither the
    // writing nor the freeing of a large pick falls to the main thread. The entries are cut
    // into parts of whole entries, a part closed once its text reaches `partBytes`; each
    // script's first line is `const part = <the part's JSON array, as a JSON string>;`.
    // The last script
    // also holds `const rootName = <a JSON string>;` on its second line, puts the parts
    // together as the page's window.__PELLORA_LAST_FOLDER_PICK__, and fails when any part
    // is missing. False, with the reason in `error`, when a name is not UTF-8.
    bool describe(std::string& error, std::size_t partBytes = kScriptPartBytes);

    // Runs `scripts` in the page world of the view `target` answers, one per turn of the
    // main loop; the parts are not waited for, since the last script fails without them.
    // True once the page holds the whole document.
    static Task<bool> deliver(std::vector<std::string> scripts, Target target);
};

}  // namespace pellora
