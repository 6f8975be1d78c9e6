// Workspace over GIO: URLs open in the user's default application for their scheme. Main
// thread only; owned by main().
#pragma once

#include "platform/Workspace.h"

namespace pellora {

class GioWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override;
};

}  // namespace pellora
