#include "windows/FolderPick.h"

#include <sys/stat.h>

#include <cstdint>

namespace pellora {

namespace {

bool isHidden(const std::filesystem::path& path) { return path.filename().string().starts_with('.'); }

Json entryOf(const std::filesystem::path& file, const std::string& relativePath) {
    std::int64_t size = -1;
    std::int64_t mtimeMs = 0;
    struct stat attributes {};
    if (::lstat(file.c_str(), &attributes) == 0) {
        size = static_cast<std::int64_t>(attributes.st_size);
        mtimeMs = static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1'000'000;
    }
    return Json{{"name", file.filename().string()}, {"size", size}, {"mtimeMs", mtimeMs}, {"relativePath", relativePath}};
}

}  // namespace

std::optional<FolderPick> FolderPick::of(const std::filesystem::path& folder) {
    const auto root = folder.lexically_normal();
    const auto rootName = (root.has_filename() ? root : root.parent_path()).filename().string();
    FolderPick pick;
    pick.document = Json{{"rootName", rootName}, {"entries", Json::array()}};
    auto& entries = pick.document["entries"];
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it = std::filesystem::recursive_directory_iterator(root, options, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        if (isHidden(path)) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        // The entry's own type: a link is never followed, whatever it points at.
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        if (pick.files.size() == kMaxFiles) return std::nullopt;
        const auto relative = path.lexically_relative(root);
        const auto inside = !relative.empty() && *relative.begin() != "..";
        entries.push_back(entryOf(path, rootName + "/" + (inside ? relative : path.filename()).string()));
        pick.files.push_back(path.string());
    }
    return pick;
}

bool FolderPick::describe(std::string& error) {
    try {
        json = document.dump();
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    document = Json();
    return true;
}

std::string FolderPick::pageScript() const { return "window.__PELLORA_LAST_FOLDER_PICK__ = " + json + ";"; }

}  // namespace pellora
