// Whole-file reads with a size limit, writes that readers never see half done, and
// private directories. Any thread (callers keep one writer per file).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellora {

enum class FileReadStatus { ok, missing, unreadable, tooLarge };

struct FileContents {
    FileReadStatus status = FileReadStatus::missing;
    std::string bytes;
};

FileContents readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

// Writes `bytes` to a temporary file beside `path`, created with `mode`, and renames it
// over `path`, then sets `mode` on the result. False when any step failed (the temporary
// file is removed then and `path` is left as it was).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Creates `path` and every missing parent with `mode`, then sets `mode` on `path` (also
// when it existed). False when `path` is not a directory afterwards.
bool createDirectories(const std::filesystem::path& path, mode_t mode);

}  // namespace pellora
