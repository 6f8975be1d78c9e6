/*
 * Writes the launcher entry and the hicolor icons for the running executable. entryText builds the
 * entry from DesktopEntry::line, iconFiles lists nine icon paths relative to a hicolor root, and
 * install passes each file through writeIfChanged, which compares the bytes on disk before
 * touching anything. installedFiles lists the same ten targets install may write, entry first.
 */
#include "platform/posix/DesktopEntryInstaller.h"

#include <system_error>

#include "base/Files.h"
#include "base/Log.h"
#include "platform/posix/DesktopEntry.h"

namespace pellora {

namespace fs = std::filesystem;

namespace {

// Larger than any icon we ship; a bigger file there is not ours and is replaced.
constexpr std::size_t kMaxCompared = 4 * 1024 * 1024;
// Writable by the owner, readable by every user.
constexpr mode_t kFileMode = 0644;

// Writes `bytes` at `path` unless the file there already holds exactly them.
enum class WriteOutcome { unchanged, written, failed };

// A file that is missing or cannot be read compares unequal and is written; the parent folders are
// created first, for a folder that does not exist yet.
WriteOutcome writeIfChanged(const fs::path& path, const std::string& bytes) {
    const FileContents current = readWholeFile(path, kMaxCompared);
    if (current.status == FileReadStatus::ok && current.bytes == bytes) return WriteOutcome::unchanged;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error || !writeFileAtomically(path, bytes, kFileMode)) return WriteOutcome::failed;
    return WriteOutcome::written;
}

}  // namespace

DesktopEntryInstaller::DesktopEntryInstaller(fs::path executable, fs::path bundleIcons, fs::path applications,
                                             fs::path icons)
    : executable_(std::move(executable)), bundleIcons_(std::move(bundleIcons)),
      applications_(std::move(applications)), installedHicolor_(std::move(icons) / "hicolor") {}

fs::path DesktopEntryInstaller::entryPath() const {
    return applications_ / (std::string(kDesktopId) + ".desktop");
}

std::string DesktopEntryInstaller::entryText() const {
    // TryExec holds the plain path and Exec the quoted one, as Exec is a command line: /opt/My
    // App/pellora gives Exec="/opt/My App/pellora". Every value goes through line, so a line break
    // in the path cannot start a new key.
    return "[Desktop Entry]\n" + DesktopEntry::line("Type", "Application") + DesktopEntry::line("Name", "Pellora") +
           DesktopEntry::line("Comment", "Your AI agents' Engine in a desktop window") +
           DesktopEntry::line("Categories", "Development;Utility;") + DesktopEntry::line("Icon", kDesktopId) +
           DesktopEntry::line("StartupWMClass", kDesktopId) + DesktopEntry::line("StartupNotify", "true") +
           DesktopEntry::line("Terminal", "false") + DesktopEntry::line("TryExec", executable_.string()) +
           DesktopEntry::line("Exec", DesktopEntry::quoteExecArgument(executable_.string()));
}

std::vector<fs::path> DesktopEntryInstaller::iconFiles() {
    std::vector<fs::path> files;
    for (const char* name : {kDesktopId, kSymbolicIconName}) {
        files.push_back(fs::path("scalable/apps") / (std::string(name) + ".svg"));
    }
    // One PNG per size: 48 gives 48x48/apps/com.pellora.shell.png, making 2 + 7 = 9 paths in all.
    for (int size : kIconSizes) {
        const std::string square = std::to_string(size) + "x" + std::to_string(size);
        files.push_back(fs::path(square) / "apps" / (std::string(kDesktopId) + ".png"));
    }
    return files;
}

std::vector<fs::path> DesktopEntryInstaller::installedFiles() const {
    std::vector<fs::path> files{entryPath()};
    for (const auto& icon : iconFiles()) files.push_back(installedHicolor_ / icon);
    return files;
}

std::vector<fs::path> DesktopEntryInstaller::install() const {
    std::vector<fs::path> written;
    // Only files actually written are returned; an unchanged file is neither logged nor returned.
    auto put = [&written](const fs::path& path, const std::string& bytes) {
        const WriteOutcome outcome = writeIfChanged(path, bytes);
        if (outcome == WriteOutcome::written) written.push_back(path);
        if (outcome == WriteOutcome::failed) logLine("[shell] Could not write the launcher file " + path.string());
    };
    put(entryPath(), entryText());
    for (const auto& icon : iconFiles()) {
        const FileContents source = readWholeFile(bundleIcons_ / "hicolor" / icon, kMaxCompared);
        // A missing bundle icon leaves any installed copy as it was.
        if (source.status != FileReadStatus::ok) {
            logLine("[shell] The bundle has no icon " + icon.string());
            continue;
        }
        put(installedHicolor_ / icon, source.bytes);
    }
    // Empty when every file was already current or none could be written.
    return written;
}

}  // namespace pellora
