#include "platform/posix/update/TarXzExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <map>
#include <memory>

#include "base/Error.h"
#include "platform/UpdaterError.h"

namespace pellora {

namespace {

using Reader = std::unique_ptr<archive, int (*)(archive*)>;
using Writer = std::unique_ptr<archive, int (*)(archive*)>;

constexpr std::size_t kReadBlock = 1024 * 1024;
constexpr char kXzMagic[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};

// `path` made relative and without "." components; absent when it is absolute, empty or
// climbs with "..". Normalizing lexically first would hide a ".." that crosses a link.
std::optional<std::filesystem::path> insidePath(const std::filesystem::path& path) {
    if (path.empty() || path.is_absolute()) return std::nullopt;
    std::filesystem::path clean;
    for (const auto& part : path) {
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        clean /= part;
    }
    if (clean.empty()) return std::nullopt;
    return clean;
}

// Whether a link at `entry` pointing at `target` resolves inside the root. ".." may only
// lead the target: the link's own parents are real directories (nothing is unpacked
// through a link), whereas a ".." after a name could climb out of another link.
bool symlinkStaysInside(const std::filesystem::path& entry, const std::filesystem::path& target) {
    if (target.empty() || target.is_absolute()) return false;
    int depth = 0;
    for (const auto& part : entry.parent_path()) {
        if (!part.empty() && part != ".") ++depth;
    }
    bool descended = false;
    for (const auto& part : target) {
        if (part == "..") {
            if (descended || --depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            descended = true;
        }
    }
    return true;
}

[[noreturn]] void refuse(const std::string& reason) {
    throw UpdaterError(UpdaterError::archiveRefused, "The update archive was refused: " + reason + ".");
}

std::string errorText(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

Reader openReader(const std::filesystem::path& path) {
    Reader reader(archive_read_new(), archive_read_free);
    // xz decompresses in a child process, as under `tar -xJ`, so decompressing and writing
    // overlap on two cores; only data that starts with the xz magic is handed to it.
    archive_read_support_filter_program_signature(reader.get(), "/usr/bin/xz -dc", kXzMagic, sizeof kXzMagic);
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), kReadBlock) != ARCHIVE_OK) {
        refuse("it is damaged or not a .tar.xz (" + errorText(reader.get()) + ")");
    }
    return reader;
}

Writer openWriter() {
    Writer writer(archive_write_disk_new(), archive_write_free);
    // Permissions as packed (setuid/setgid refused before), no owners, and no writing
    // through a link or over an earlier entry; the checks above come first regardless.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    return writer;
}

void copyData(archive* reader, archive* writer, const std::string& name, const std::function<bool()>& cancelled) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        if (cancelled && cancelled()) throw CancelledError();
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return;
        if (status != ARCHIVE_OK) refuse("it is damaged: reading " + name + " failed (" + errorText(reader) + ")");
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            refuse("writing " + name + " failed (" + errorText(writer) + ")");
        }
    }
}

std::optional<std::string> optionalText(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

std::optional<std::string> TarXzExtractor::refusal(const std::string& path, unsigned mode,
                                                   const std::optional<std::string>& symlinkTarget,
                                                   const std::optional<std::string>& hardlinkTarget) {
    if (!insidePath(path)) return "\"" + path + "\" is absolute or leaves the archive";
    if (mode & (S_ISUID | S_ISGID)) return "\"" + path + "\" has the setuid or setgid bit";
    if (hardlinkTarget) {
        if (!insidePath(*hardlinkTarget)) return "the hard link \"" + path + "\" points outside";
        return std::nullopt;
    }
    switch (mode & S_IFMT) {
    case S_IFREG:
    case S_IFDIR:
        return std::nullopt;
    case S_IFLNK:
        if (symlinkTarget && symlinkStaysInside(path, *symlinkTarget)) return std::nullopt;
        return "the symbolic link \"" + path + "\" points outside";
    default:
        return "\"" + path + "\" is a device file, fifo or socket";
    }
}

void TarXzExtractor::extract(const std::filesystem::path& archivePath, const std::filesystem::path& destination,
                             const std::function<bool()>& cancelled) {
    Reader reader = openReader(archivePath);
    Writer writer = openWriter();
    archive_entry* entry = nullptr;
    bool first = true;
    std::map<std::string, bool> written;  // path → whether it is a folder
    for (;;) {
        if (cancelled && cancelled()) throw CancelledError();
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) refuse("it is damaged or not a .tar.xz (" + errorText(reader.get()) + ")");
        if (first && archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_PROGRAM) refuse("it is not xz-compressed");
        first = false;

        const auto name = optionalText(archive_entry_pathname(entry)).value_or("");
        const auto hardlink = optionalText(archive_entry_hardlink(entry));
        const auto symlink = archive_entry_filetype(entry) == AE_IFLNK ? optionalText(archive_entry_symlink(entry))
                                                                       : std::nullopt;
        if (auto reason = refusal(name, archive_entry_mode(entry), symlink, hardlink)) refuse(*reason);
        // A second entry of a path would replace what the first put there, a link for a
        // file the checks already passed; only a folder may be listed again.
        const bool isDirectory = archive_entry_filetype(entry) == AE_IFDIR;
        const auto [seen, added] = written.emplace(insidePath(name)->string(), isDirectory);
        if (!added && !(seen->second && isDirectory)) refuse("\"" + name + "\" appears twice");

        archive_entry_set_pathname(entry, (destination / *insidePath(name)).c_str());
        if (hardlink) archive_entry_set_hardlink(entry, (destination / *insidePath(*hardlink)).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            refuse("writing " + name + " failed (" + errorText(writer.get()) + ")");
        }
        if (archive_entry_size(entry) > 0) copyData(reader.get(), writer.get(), name, cancelled);
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            refuse("writing " + name + " failed (" + errorText(writer.get()) + ")");
        }
    }
    if (first) refuse("it is empty or not a .tar.xz");
    if (archive_write_close(writer.get()) != ARCHIVE_OK) refuse("finishing failed (" + errorText(writer.get()) + ")");
}

}  // namespace pellora
