#include "base/Paths.h"

#include <system_error>

namespace pellora {

std::filesystem::path resolvingSymlinks(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error || resolved.empty()) return path.lexically_normal();
    // weakly_canonical keeps a trailing separator of a directory path; a path never has one.
    if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

bool isInside(std::string_view path, std::string_view prefix) {
    return prefix.size() > 1 && path.starts_with(prefix);
}

}  // namespace pellora
