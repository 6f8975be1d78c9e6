/*
 * Manages one XDG autostart desktop file: status() reads it, registerItem() writes it and
 * unregisterItem() deletes it. Ownership is decided by ownEntry, which parses the file and
 * requires the owner key to be true. mayReplaceEntry combines that with an lstat check, so
 * registering and unregistering touch only a missing path or a regular file this class wrote; for
 * anything else refuseForeignEntry throws.
 */
#include "platform/posix/XdgAutostartLoginItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/Error.h"
#include "base/Files.h"
#include "platform/posix/DesktopEntry.h"

namespace pellora {

namespace {

// A desktop entry is a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

enum ErrorCode { kForeignEntry = 1, kWriteFailed = 2, kRemoveFailed = 3 };

// The entry at `path`, following links as the desktop does, when it is one of ours.
std::optional<DesktopEntry> ownEntry(const std::filesystem::path& path) {
    const auto contents = readWholeFile(path, kMaxEntryBytes);
    if (contents.status != FileReadStatus::ok) return std::nullopt;
    auto entry = DesktopEntry::parse(contents.bytes);
    if (!entry || !entry->isTrue(XdgAutostartLoginItem::kOwnerKey)) return std::nullopt;
    return entry;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows links and access checks the execute bit for the real user, so a link to an
    // executable program counts as present.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable)
    : entry_(std::move(autostartDirectory) / kFileName), executable_(std::move(executable)) {}

LoginItemStatus XdgAutostartLoginItem::status() const {
    const auto entry = ownEntry(entry_);
    if (!entry) return LoginItemStatus::notRegistered;
    const auto program = DesktopEntry::execProgram(entry->value("Exec").value_or(""));
    // A missing or unparsable Exec, or a program that is not an executable regular file, reports
    // notFound even when the entry is also disabled.
    if (!program || !isExecutableFile(*program)) return LoginItemStatus::notFound;
    if (entry->isTrue("Hidden") || entry->value("X-GNOME-Autostart-enabled") == "false") {
        return LoginItemStatus::requiresApproval;
    }
    return LoginItemStatus::enabled;
}

void XdgAutostartLoginItem::registerItem() {
    // Refusing before create_directories means a foreign entry leaves the file system untouched.
    if (!mayReplaceEntry()) refuseForeignEntry();
    std::error_code error;
    std::filesystem::create_directories(entry_.parent_path(), error);
    if (error || !writeFileAtomically(entry_, contents(), 0644)) {
        // errno is read only when create_directories succeeded, so the message names whichever
        // step actually failed.
        const int code = error ? error.value() : errno;
        throw Error(kDomain, kWriteFailed,
                    "The login item " + entry_.string() + " could not be written: " + std::strerror(code) + ".");
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    struct stat info {};
    // Only a path that is certainly absent returns early; any other lstat failure goes through
    // mayReplaceEntry, which refuses it.
    if (::lstat(entry_.c_str(), &info) != 0 && errno == ENOENT) return;
    if (!mayReplaceEntry()) refuseForeignEntry();
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT) {
        throw Error(kDomain, kRemoveFailed,
                    "The login item " + entry_.string() + " could not be removed: " + std::strerror(errno) + ".");
    }
}

bool XdgAutostartLoginItem::mayReplaceEntry() const {
    struct stat info {};
    if (::lstat(entry_.c_str(), &info) != 0) return errno == ENOENT;
    // A symlink to our own entry is a link, not a regular file, so it is refused even though
    // ownEntry would accept it.
    return S_ISREG(info.st_mode) && ownEntry(entry_).has_value();
}

void XdgAutostartLoginItem::refuseForeignEntry() const {
    throw Error(kDomain, kForeignEntry,
                entry_.string() + " was not made by Pellora and is left as it is. Remove or rename it to let "
                                  "Pellora open at login.");
}

std::string XdgAutostartLoginItem::contents() const {
    return "[Desktop Entry]\n" + DesktopEntry::line("Type", "Application") + DesktopEntry::line("Name", "Pellora") +
           DesktopEntry::line("Exec", DesktopEntry::quoteExecArgument(executable_.string())) +
           DesktopEntry::line("Terminal", "false") + DesktopEntry::line("X-GNOME-Autostart-enabled", "true") +
           DesktopEntry::line(kOwnerKey, "true");
}

}  // namespace pellora
