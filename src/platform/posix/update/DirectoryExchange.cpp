/*
 * Swaps two directories, first with the exchange call and, when that call is unsupported, with
 * three renames through a ".swap" name beside the second directory.
 */
#include "platform/posix/update/DirectoryExchange.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "platform/UpdaterError.h"

namespace pellora {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw UpdaterError(UpdaterError::installFailed,
                       "The update could not be installed: " + what + " (" + std::strerror(error) + ").");
}

void renameOrFail(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("moving " + from.string() + " failed", errno);
}

}  // namespace

int DirectoryExchange::systemExchange(const char* first, const char* second) {
    return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

DirectoryExchange::Method DirectoryExchange::exchange(const std::filesystem::path& first,
                                                      const std::filesystem::path& second, ExchangeCall call) {
    if (call(first.c_str(), second.c_str()) == 0) return Method::atomic;
    const int error = errno;
    // Only EINVAL, ENOSYS and ENOTSUP mean the exchange is unavailable; any other error fails
    // without touching either path.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) fail("swapping the bundles failed", error);

    // For example, swapping a/new with b/app parks a/new at b/app.swap while b/app moves to a/new.
    const auto aside = second.parent_path() / (second.filename().string() + ".swap");
    renameOrFail(first, aside);
    if (::rename(second.c_str(), first.c_str()) != 0) {
        const int moveError = errno;
        ::rename(aside.c_str(), first.c_str());
        fail("moving " + second.string() + " failed", moveError);
    }
    renameOrFail(aside, second);
    return Method::renames;
}

}  // namespace pellora
