/*
 * Runs the uninstall finalizer. run reads request.json from the program's own directory and writes
 * "ready" once the request validates. It then hands the waiting, the move to the Trash and the
 * state removal to UninstallFinalization::finish through the callbacks in System. On success it
 * logs and deletes its known files from the work directory. On failure it logs, leaves an "error"
 * file, and shows an alert only when "ready" exists. System::live binds both process callbacks to
 * one shared LinuxProcessTable.
 */
#include "finalizer/FinalizerProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/Error.h"
#include "finalizer/DesktopState.h"
#include "finalizer/Trash.h"
#include "finalizer/UninstallFinalization.h"
#include "finalizer/UninstallLog.h"
#include "finalizer/UninstallProcessSnapshot.h"
#include "platform/posix/LinuxProcessTable.h"
#include "uninstall/request/UninstallRequest.h"

namespace pellora {

namespace {

// A request is a few hundred bytes; a huge file is not one.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

UninstallRequest readRequest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads one byte past the limit, so a longer file shows up as a gcount above kMaxRequestBytes;
    // a file of exactly 64 KiB still passes.
    std::string text(kMaxRequestBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching end of file early sets failbit and eofbit but not badbit, so a short request
    // passes. A file that cannot be opened fails the is_open check.
    if (in.bad() || !in.is_open() || in.gcount() > static_cast<std::streamsize>(kMaxRequestBytes)) {
        throw UninstallRequest::failure(UninstallRequest::kInvalidRequest);
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return UninstallRequest::decode(text);
}

// Writes through a temporary file renamed into place, so a reader never sees part of it.
void writeAtomically(const std::filesystem::path& path, std::string_view contents) {
    // mkstemp replaces the six X's in place. The temporary therefore sits beside the target, and
    // the rename stays within one directory.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    const bool written = ::write(fd, contents.data(), contents.size()) ==
                         static_cast<ssize_t>(contents.size());
    // errno is saved before close, which may overwrite it.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Reports the write's error when the write failed, otherwise the rename's. The temporary
        // is unlinked either way, so no stray file is left.
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), path.string());
    }
}

// The files this program and the application put into the work directory. Only these are
// removed, then the directory itself if nothing else is left in it: whatever else lies there
// was not made for the uninstall and is not ours to delete.
void removeWorkDirectory(const std::filesystem::path& workDir) {
    std::error_code ignored;
    for (const char* name : {"finalizer", "request.json", "ready", "error"}) {
        std::filesystem::remove(workDir / name, ignored);
    }
    // Removing a directory fails unless it is empty, so any file not in the list above keeps the
    // directory; errors are ignored.
    std::filesystem::remove(workDir, ignored);
}

}  // namespace

FinalizerProgram::System FinalizerProgram::System::live() {
    // Both lambdas capture the shared_ptr by value, so the one table outlives live() and is shared
    // by processAlive and appProcesses.
    const auto table = std::make_shared<LinuxProcessTable>();
    return {
        .places = XdgPlaces::current(),
        .detach = [] { ::setsid(); },
        .processAlive = [table](pid_t pid) { return table->exists(pid); },
        .appProcesses = [table](const std::string& appPath, pid_t applicationPid) {
            return UninstallProcessSnapshot::appProcesses(appPath, applicationPid, *table);
        },
        .moveToTrash = pellora::moveToTrash,
        .now = UninstallFinalization::systemUptime,
        .pause = UninstallFinalization::pauseBriefly,
        .wallClock = [] { return std::time(nullptr); },
        .showAlert = UninstallAlert::show,
    };
}

FinalizerProgram::FinalizerProgram(System system) : system_(std::move(system)) {}

int FinalizerProgram::run(const std::filesystem::path& programPath) {
    // For example /tmp/w/./finalizer normalizes to /tmp/w/finalizer, whose parent /tmp/w is the
    // work directory.
    const auto workDir = std::filesystem::absolute(programPath).lexically_normal().parent_path();
    const UninstallLog log(UninstallLog::standardPath(system_.places), system_.wallClock);
    // Stays "en" when the request cannot be read or decoded, so such failures alert in English.
    std::string language = "en";
    system_.detach();

    std::string failure;
    try {
        const auto request = readRequest(workDir / "request.json");
        // The locale is taken before validation, so a request that decodes but fails validation
        // still gets an alert in its own language.
        language = request.presentationLocale();
        request.validate();
        // "ready" exists only after the first validation passed. Its presence later decides
        // whether a failure is shown to the person.
        writeAtomically(workDir / "ready", "ready");
        UninstallFinalization::finish({
            .validate = [&] { request.validate(); },
            .parentAlive = [&] { return system_.processAlive(request.parentPID); },
            .childrenAlive = [&] { return !system_.appProcesses(request.appPath, request.parentPID).empty(); },
            .now = system_.now,
            .pause = system_.pause,
            .recycle = [&] { system_.moveToTrash(request.appPath); },
            .cleanup = [&] { removeDesktopState(system_.places, request.deleteData); },
        });
        log.append(std::string("Completed; user data ") +
                   (request.deleteData ? "purged by Engine contract" : "preserved") + ".");
        removeWorkDirectory(workDir);
        return 0;
    } catch (...) {
        failure = describeCurrentException();
    }

    log.append("Failed: " + failure + "; diagnostics: " + workDir.string());
    // The same text as the log line goes into "error", which stays behind because the work
    // directory is not removed on failure.
    std::ofstream(workDir / "error", std::ios::binary | std::ios::trunc) << failure;
    // After the hand-over the application has quit: nobody else will report this.
    std::error_code ignored;
    // When "ready" is absent, the failure came before the hand-over and no alert is shown. An
    // existence check that errors also counts as absent.
    if (std::filesystem::exists(workDir / "ready", ignored)) {
        system_.showAlert(UninstallAlert::text(language, log.path()));
    }
    return 1;
}

}  // namespace pellora
