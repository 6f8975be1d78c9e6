#include "windows/FolderPick.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>

#include "base/EventLoop.h"
#include "base/Json.h"

namespace pellora {

namespace {

// Every pick's parts wait in the page under a key of their own, so that two picks delivered
// at once never mix.
std::atomic<std::uint64_t> nextPickKey{1};

// An entry as JSON text: the keys in the document's order, the texts escaped (which throws
// for a name that is not UTF-8).
void appendEntry(std::string& text, const FolderPick::Entry& entry) {
    text += R"({"name":)";
    text += Json(entry.name).dump();
    text += R"(,"size":)";
    text += std::to_string(entry.size);
    text += R"(,"mtimeMs":)";
    text += std::to_string(entry.mtimeMs);
    text += R"(,"relativePath":)";
    text += Json(entry.relativePath).dump();
    text += '}';
}

// The entries as JSON arrays of whole entries, each closed once it reaches `partBytes`.
std::vector<std::string> entryParts(const std::vector<FolderPick::Entry>& entries, std::size_t partBytes) {
    std::vector<std::string> parts{"["};
    for (const auto& entry : entries) {
        if (parts.back().size() > 1 && parts.back().size() >= partBytes) {
            parts.back() += ']';
            parts.emplace_back("[");
        }
        if (parts.back().size() > 1) parts.back() += ',';
        appendEntry(parts.back(), entry);
    }
    parts.back() += ']';
    return parts;
}

// The page parses each part as it arrives: a JSON text is read far faster than a script
// literal of the same objects, and the parts before the last are parsed while the rest
// are still on their way.
std::vector<std::string> scriptsFor(const std::vector<std::string>& parts, const std::string& rootName) {
    const std::string key = "const key = Symbol.for('pellora.folderPick." + std::to_string(nextPickKey++) + "');\n";
    const std::string count = std::to_string(parts.size());
    std::vector<std::string> scripts;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        scripts.push_back("const part = " + Json(parts[i]).dump() + ";\n" + key +
                          "(window[key] || (window[key] = []))[" + std::to_string(i) + "] = JSON.parse(part);");
    scripts.push_back("const part = " + Json(parts.back()).dump() + ";\nconst rootName = " + Json(rootName).dump() +
                      ";\n" + key +
                      "const parts = window[key] || [];\n"
                      "delete window[key];\n"
                      "parts[" + count + " - 1] = JSON.parse(part);\n"
                      "if (parts.length !== " + count + " || parts.includes(undefined))\n"
                      "    throw new Error('The folder pick reached the page incomplete.');\n"
                      "window.__PELLORA_LAST_FOLDER_PICK__ = {rootName, entries: parts.flat()};");
    return scripts;
}

bool isHidden(const std::filesystem::path& path) { return path.filename().string().starts_with('.'); }

FolderPick::Entry entryOf(const std::filesystem::path& file, std::string relativePath) {
    FolderPick::Entry entry{file.filename().string(), -1, 0, std::move(relativePath)};
    struct stat attributes {};
    if (::lstat(file.c_str(), &attributes) == 0) {
        entry.size = static_cast<std::int64_t>(attributes.st_size);
        entry.mtimeMs =
            static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1'000'000;
    }
    return entry;
}

}  // namespace

std::optional<FolderPick> FolderPick::of(const std::filesystem::path& folder) {
    const auto root = folder.lexically_normal();
    const auto rootName = (root.has_filename() ? root : root.parent_path()).filename().string();
    FolderPick pick;
    pick.rootName = rootName;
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
        pick.entries.push_back(entryOf(path, rootName + "/" + (inside ? relative : path.filename()).string()));
        pick.files.push_back(path.string());
    }
    return pick;
}

bool FolderPick::describe(std::string& error, std::size_t partBytes) {
    try {
        scripts = scriptsFor(entryParts(entries, partBytes), rootName);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    std::vector<Entry>().swap(entries);
    return true;
}

Task<bool> FolderPick::deliver(std::vector<std::string> scripts, Target target) {
    for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
        auto view = target();
        if (!view) co_return false;
        view->callAsyncJavaScript(scripts[i], Json::object(), std::nullopt, nullptr);
        view.reset();
        co_await awaitCallback<bool>([](std::function<void(bool)> resolve) {
            EventLoop::main().post([resolve = std::move(resolve)] { resolve(true); });
        });
    }
    co_return co_await awaitCallback<bool>([&](std::function<void(bool)> resolve) {
        auto view = target();
        if (!view) return resolve(false);
        view->callAsyncJavaScript(scripts.back(), Json::object(), std::nullopt,
                                  [resolve](ScriptResult result) { resolve(!result.error); });
    });
}

}  // namespace pellora
