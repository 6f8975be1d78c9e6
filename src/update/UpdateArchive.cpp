/*
 * Validates a downloaded archive and turns it into a bundle in three stages. verify compares the
 * file size with the feed's length, then checks the signature over the whole file. unpack creates
 * a fresh staging folder, extracts into its canonical path, and hands the result to checkBundle,
 * which inspects the layout, identifier, executable and version. Every refusal throws UpdaterError
 * through refuse(). unpack removes the staging folder on any exception from extraction or
 * checking, and nothing is kept between calls.
 */
#include "update/UpdateArchive.h"

#include <unistd.h>

#include <system_error>

#include "platform/UpdaterError.h"
#include "platform/posix/update/InfoPlistStrings.h"
#include "platform/posix/update/TarXzExtractor.h"
#include "update/UpdateFeed.h"

namespace pellora {

namespace {

[[noreturn]] void refuse(const std::string& reason) {
    throw UpdaterError(UpdaterError::archiveRefused, "The update archive was refused: " + reason + ".");
}

// symlink_status does not follow links, so a symbolic link standing where a folder or file is
// expected is refused; a status error reads as a non-matching type.
bool isPlain(const std::filesystem::path& path, std::filesystem::file_type type) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == type;
}

// A missing key reads as an empty string, which the identifier and executable checks below refuse.
std::string infoValue(const std::map<std::string, std::string>& info, const std::string& key) {
    const auto found = info.find(key);
    return found == info.end() ? std::string() : found->second;
}

}  // namespace

void UpdateArchive::verify(const std::filesystem::path& archive, const UpdateItem& item, const Ed25519Verifier& key) {
    std::error_code error;
    const auto size = std::filesystem::file_size(archive, error);
    if (error) refuse("it cannot be read");
    if (size != item.archiveLength) {
        refuse("it has " + std::to_string(size) + " bytes where the feed says " + std::to_string(item.archiveLength));
    }
    // The cheap size check comes first, so a file of the wrong length is refused without being
    // read for the signature.
    if (!key.verifyFile(archive, item.archiveSignature)) refuse("its signature does not match");
}

std::filesystem::path UpdateArchive::checkBundle(const std::filesystem::path& unpacked, const UpdateItem& item,
                                                 std::string_view currentVersion) {
    std::error_code error;
    int entries = 0;
    // Counts the top-level entries; an iteration error ends the loop and is refused below along
    // with a wrong count.
    for (auto it = std::filesystem::directory_iterator(unpacked, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        ++entries;
    }
    const auto bundle = unpacked / kBundleName;
    // A folder holding the bundle and one stray file counts 2 entries and is refused, even though
    // the bundle itself is well formed.
    if (error || entries != 1 || !isPlain(bundle, std::filesystem::file_type::directory)) {
        refuse(std::string("it does not hold exactly one ") + kBundleName + " folder");
    }
    const auto contents = bundle / "Contents";
    const auto info = InfoPlistStrings::read(contents / "Info.plist");
    if (!isPlain(contents / "Info.plist", std::filesystem::file_type::regular) || !info) {
        refuse("the bundle has no readable Contents/Info.plist");
    }
    if (infoValue(*info, "CFBundleIdentifier") != kBundleIdentifier) refuse("the bundle is not Pellora's");
    const auto executable = infoValue(*info, "CFBundleExecutable");
    const auto executablePath = contents / "MacOS" / executable;
    // These name checks keep the path inside Contents/MacOS, with no empty name, no separator and
    // no parent step; access() then requires execute permission for this process.
    if (executable.empty() || executable.find('/') != std::string::npos || executable == ".." ||
        !isPlain(executablePath, std::filesystem::file_type::regular) || ::access(executablePath.c_str(), X_OK) != 0) {
        refuse("the bundle has no executable Contents/MacOS/" + executable);
    }
    const auto version = infoValue(*info, "CFBundleVersion");
    if (version != item.version) refuse("the bundle's version \"" + version + "\" is not the feed's " + item.version);
    // The comparison uses <= 0, so an equal version is refused as well as a lower one.
    if (UpdateFeed::compareVersions(version, currentVersion) <= 0) {
        refuse("the bundle's version " + version + " is not higher than " + std::string(currentVersion));
    }
    return bundle;
}

std::filesystem::path UpdateArchive::unpack(const std::filesystem::path& archive, const UpdateItem& item,
                                            const Ed25519Verifier& key, const std::filesystem::path& destination,
                                            std::string_view currentVersion, const std::function<bool()>& cancelled) {
    verify(archive, item, key);
    std::error_code error;
    // create_directory answers false for a folder that already exists, so an existing destination
    // is refused before the try and is never removed.
    if (!std::filesystem::create_directory(destination, error)) refuse("the staging folder cannot be created");
    try {
        // The extractor receives the resolved real path of the staging folder rather than the path
        // as given.
        TarXzExtractor::extract(archive, std::filesystem::canonical(destination), cancelled);
        return checkBundle(destination, item, currentVersion);
    } catch (...) {
        // A failed removal is ignored; the rethrow keeps the original CancelledError or
        // UpdaterError.
        std::filesystem::remove_all(destination, error);
        throw;
    }
}

}  // namespace pellora
