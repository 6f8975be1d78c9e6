/*
 * Finds the installation directory, the one holding bin/pellora, by trying in turn the PELLORA_DIR
 * variable, the WorkingDirectory of the per-user launch agent, the target of the
 * /usr/local/bin/pellora link and ~/pellora; it returns the first that qualifies, or nothing.
 * resolve reaches the system only through the locator's function members. production fills these
 * with the process environment, the file system, libplist and the user's home, so other callers
 * can substitute their own. Every returned directory passes through standardizedPath.
 */
#include "engine/InstallLocator.h"

#include <plist/plist.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/PropertyListText.h"

extern char** environ;

namespace pellora {

namespace {

const std::filesystem::path kToolInDir = std::filesystem::path("bin") / "pellora";
constexpr const char* kTerminalCommand = "/usr/local/bin/pellora";

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> values;
    // Entries without '=' are skipped; emplace keeps the first value when a name repeats.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return values;
}

std::optional<InstallLocator::Dictionary> readPropertyList(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing, empty or unparsable file yields nothing, and so does a root that is not a
    // dictionary.
    if (bytes.empty()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    std::optional<InstallLocator::Dictionary> result;
    if (plist_get_node_type(root) == PLIST_DICT) {
        result.emplace();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(root, &iterator);
        while (iterator) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, iterator, &key, &value);
            if (!key) break;
            // Entries that propertyListText gives no text for are left out; the key libplist
            // allocated is released with free on each round.
            if (auto text = propertyListText(value)) result->emplace(key, std::move(*text));
            std::free(key);
        }
        std::free(iterator);
    }
    plist_free(root);
    return result;
}

std::filesystem::path homeDirectoryOfUser() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // HOME wins when it is set and nonempty, then the password database entry, and "/" as a last
    // resort.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // lexically_normal keeps a trailing separator and leaves an empty filename: "/a/./b/" becomes
    // "/a/b/" and then "/a/b"; the root "/" has no relative path and stays as it is.
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

InstallLocator InstallLocator::production() {
    InstallLocator locator;
    locator.environment = processEnvironment;
    locator.fileExists = [](const Path& path) {
        std::error_code error;
        // The error_code overload turns a failed check into false instead of an exception.
        return std::filesystem::exists(path, error);
    };
    locator.linkDestination = [](const Path& path) -> std::optional<Path> {
        std::error_code error;
        auto target = std::filesystem::read_symlink(path, error);
        // This also gives nothing when the path is not a symbolic link; only one level of link is
        // read.
        if (error) return std::nullopt;
        return target;
    };
    locator.propertyList = readPropertyList;
    locator.homeDirectory = homeDirectoryOfUser;
    return locator;
}

std::optional<InstallLocator::Path> InstallLocator::resolve() const {
    auto hasTool = [this](const Path& dir) { return fileExists(dir / kToolInDir); };

    const auto env = environment();
    if (auto found = env.find("PELLORA_DIR"); found != env.end() && !found->second.empty()) {
        const Path dir = standardizedPath(Path(found->second));
        // An explicit directory is trusted even before the tool is installed in it.
        if (hasTool(dir) || fileExists(Path(found->second))) return dir;
    }

    const Path home = homeDirectory();
    if (auto agent = propertyList(home / "Library/LaunchAgents/com.pellora.plist")) {
        if (auto found = agent->find("WorkingDirectory"); found != agent->end()) {
            const Path dir = standardizedPath(Path(found->second));
            if (hasTool(dir)) return dir;
        }
    }

    if (fileExists(kTerminalCommand)) {
        if (auto target = linkDestination(kTerminalCommand)) {
            // A relative link target is taken from the link's own directory:
            // "../../pellora/bin/pellora" gives /usr/local/bin/../../pellora/bin/pellora.
            Path tool = target->is_absolute() ? *target : Path(kTerminalCommand).parent_path() / *target;
            // This normalizes to /usr/pellora/bin/pellora, and two parents up gives /usr/pellora,
            // the directory above bin.
            const Path dir = standardizedPath(standardizedPath(tool).parent_path().parent_path());
            if (hasTool(dir)) return dir;
        }
    }

    const Path fallback = standardizedPath(home / "pellora");
    if (hasTool(fallback)) return fallback;
    return std::nullopt;
}

}  // namespace pellora
