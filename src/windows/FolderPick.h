// What the page gets for a picked folder: every regular file below it (hidden files and
// folders skipped, symbolic links never followed), described for the page as a document
// of root name and entries, and the files themselves for the file input. Blocking file
// work: runs on a worker; the result is a value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"

namespace pellora {

struct FolderPick {
    // A folder with more files than this is not handed over (the page would stall on it).
    static constexpr std::size_t kMaxFiles = 100'000;

    Json document;                   // {"rootName", "entries": [{name, size, mtimeMs, relativePath}]}
    std::vector<std::string> files;  // the files' paths, in the entries' order
    std::string json;                // the document's text, once described

    // The pick of `folder`; absent when it holds more than kMaxFiles files. An unreadable
    // folder gives no entries; a file whose attributes cannot be read gives -1 and 0.
    static std::optional<FolderPick> of(const std::filesystem::path& folder);

    // Serializes the document into `json` and lets the document go, so that neither the
    // writing nor the freeing of a large pick falls to the main thread. False, with the
    // reason in `error`, when a name is not UTF-8.
    bool describe(std::string& error);
    // What sets the described document as the page's window.__PELLORA_LAST_FOLDER_PICK__.
    std::string pageScript() const;
};

}  // namespace pellora
