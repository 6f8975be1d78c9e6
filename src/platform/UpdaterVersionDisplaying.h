// How the update windows show versions: the offered update's and the running
// application's, in the words the person knows them by. Main thread.
#pragma once

#include <string>

namespace pellora {

class UpdaterVersionDisplaying {
public:
    virtual ~UpdaterVersionDisplaying() = default;
    // The version to show for an update whose own display version is `updateVersion`;
    // may replace `currentVersion`, the running version shown next to it.
    virtual std::string formatUpdateVersion(const std::string& updateVersion, std::string& currentVersion) = 0;
    // The running application's version, given the bundle's own display version.
    virtual std::string formatApplicationVersion(const std::string& bundleVersion) = 0;
};

}  // namespace pellora
