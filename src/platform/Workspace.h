// The desktop's workspace: opening a URL with the user's default application. Main thread
// only; one per process, owned by main().
#pragma once

#include <string>

namespace pellora {

class Workspace {
public:
    virtual ~Workspace() = default;
    // False when no application accepted the URL.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace pellora
