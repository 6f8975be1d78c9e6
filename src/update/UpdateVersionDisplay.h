// Makes the update windows show the product version ("PelloraProductVersion") rather
// than the technical bundle version, for the running application and next to an offered
// update. Main thread; made by the update controller with its driver.
#pragma once

#include <optional>
#include <string>

#include "platform/BundleInfo.h"
#include "platform/UpdaterVersionDisplaying.h"

namespace pellora {

class UpdateVersionDisplay final : public UpdaterVersionDisplaying {
public:
    // Reads the product version once, now.
    explicit UpdateVersionDisplay(const BundleInfo& bundle);
    explicit UpdateVersionDisplay(std::optional<std::string> productVersion);

    std::string formatUpdateVersion(const std::string& updateVersion, std::string& currentVersion) override;
    std::string formatApplicationVersion(const std::string& bundleVersion) override;

    // Trimmed of white space and line breaks; absent when missing or empty.
    const std::optional<std::string> productVersion;
};

}  // namespace pellora
