// Fake workspace: records every URL it was asked to open and every file it was asked to
// show, and answers what the test set.
#pragma once

#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace pellora {

class FakeWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return opens;
    }
    void revealFile(const std::string& path) override { revealed.push_back(path); }

    bool opens = true;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
};

}  // namespace pellora
