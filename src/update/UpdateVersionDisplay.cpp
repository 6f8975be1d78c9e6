/*
 * Substitutes a trimmed product version from the bundle for the versions the update windows would
 * otherwise show.
 */
#include "update/UpdateVersionDisplay.h"

#include "base/Strings.h"

namespace pellora {

namespace {

std::optional<std::string> cleaned(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const auto trimmed = trimmedWhitespace(*value);
    // A value made only of blanks, such as "  \n", ends up absent like a missing one.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

UpdateVersionDisplay::UpdateVersionDisplay(const BundleInfo& bundle)
    : UpdateVersionDisplay(bundle.infoString("PelloraProductVersion")) {}

UpdateVersionDisplay::UpdateVersionDisplay(std::optional<std::string> productVersion)
    : productVersion(cleaned(productVersion)) {}

std::string UpdateVersionDisplay::formatUpdateVersion(const std::string& updateVersion, std::string& currentVersion) {
    // Without a product version, the framework's current-version text is left as it was; the
    // update's own version is never changed.
    if (productVersion) currentVersion = *productVersion;
    return updateVersion;
}

std::string UpdateVersionDisplay::formatApplicationVersion(const std::string& bundleVersion) {
    return productVersion.value_or(bundleVersion);
}

}  // namespace pellora
