// Path helpers shared by every layer and by the finalizer. Pure functions apart from the
// file-system look-ups they name; any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace pellora {

// Resolves symbolic links in `path` as far as it exists; returns `path` lexically
// normalized when nothing can be resolved. Never ends in a separator (except "/").
std::filesystem::path resolvingSymlinks(const std::filesystem::path& path);

// True when `path` lies strictly inside the directory whose path plus "/" is `prefix`. An
// empty prefix or "/" alone contains nothing: the filesystem root is never a directory of ours.
bool isInside(std::string_view path, std::string_view prefix);

}  // namespace pellora
