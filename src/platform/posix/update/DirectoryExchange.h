// Swaps two directories of one file system. renameat2(RENAME_EXCHANGE) swaps them in one
// step, so each path names a complete directory at every moment; a file system or kernel
// without it gets three renames through a name beside the second directory, each undone
// when the next fails. Stateless; any thread (on a worker in the application).
#pragma once

#include <filesystem>

namespace pellora {

class DirectoryExchange {
public:
    enum class Method { atomic, renames };
    // The exchange system call: 0, or -1 with errno set. Replaceable so the fallback can
    // be driven where every file system supports the exchange.
    using ExchangeCall = int (*)(const char* first, const char* second);

    // Swaps `first` and `second`. Throws UpdaterError (installFailed) with both left as
    // they were when the swap could not be made.
    static Method exchange(const std::filesystem::path& first, const std::filesystem::path& second,
                           ExchangeCall call = systemExchange);
    static int systemExchange(const char* first, const char* second);
};

}  // namespace pellora
