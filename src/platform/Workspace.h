// The desktop's workspace: opening a URL with the user's default application, showing a
// file in the file manager. Main thread only; one per process, owned by main().
#pragma once

#include <string>

namespace pellora {

class Workspace {
public:
    virtual ~Workspace() = default;
    // False when no application accepted the URL.
    virtual bool openURL(const std::string& url) = 0;
    // Shows the file selected in the file manager; without waiting for it.
    virtual void revealFile(const std::string& path) = 0;
};

}  // namespace pellora
