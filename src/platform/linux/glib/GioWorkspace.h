// Workspace over GIO: URLs open in the user's default application for their scheme; files
// are shown in the file manager over D-Bus. Main
// thread only; owned by main().
#pragma once

#include "platform/Workspace.h"

namespace pellora {

class GioWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override;
    void revealFile(const std::string& path) override;
};

}  // namespace pellora
