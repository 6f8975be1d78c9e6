// What the update framework asks of the application: whether to relaunch once the new
// version is in place, and the notice that an update ended with an error. Main thread.
#pragma once

#include <exception>
#include <filesystem>

namespace pellora {

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual bool updaterShouldRelaunchApplication() = 0;
    // The new version is installed: the application ends and `executable` starts in its
    // place.
    virtual void updaterWillRelaunchApplication(const std::filesystem::path& executable) = 0;
    virtual void updaterDidAbort(std::exception_ptr error) = 0;
};

}  // namespace pellora
