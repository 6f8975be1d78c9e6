// Turns a downloaded update archive into a bundle ready to swap in: checks the archive's
// length and its Ed25519 signature before a single entry is read, unpacks it safely, and
// checks that it holds exactly one "Pellora.app" with the application's layout and the
// feed's version, higher than the running one. Stateless; runs on a worker.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/UpdateItem.h"
#include "platform/posix/update/Ed25519Verifier.h"

namespace pellora {

class UpdateArchive {
public:
    static constexpr const char* kBundleName = "Pellora.app";
    static constexpr const char* kBundleIdentifier = "com.pellora.shell";

    // Checks `archive` against `item` and `key`, unpacks it into `destination` (created;
    // it must not exist) and returns the unpacked bundle's path. Throws UpdaterError
    // (archiveRefused) naming the reason, or CancelledError when `cancelled` answered true;
    // `destination` is removed then.
    static std::filesystem::path unpack(const std::filesystem::path& archive, const UpdateItem& item,
                                        const Ed25519Verifier& key, const std::filesystem::path& destination,
                                        std::string_view currentVersion, const std::function<bool()>& cancelled = {});

    // Throws UpdaterError (archiveRefused) unless `archive` has the item's length and
    // signature.
    static void verify(const std::filesystem::path& archive, const UpdateItem& item, const Ed25519Verifier& key);
    // Throws UpdaterError (archiveRefused) unless `unpacked` holds just the bundle, laid out
    // as the application's, at `item`'s version and above `currentVersion`. Answers the
    // bundle's path.
    static std::filesystem::path checkBundle(const std::filesystem::path& unpacked, const UpdateItem& item,
                                             std::string_view currentVersion);
};

}  // namespace pellora
