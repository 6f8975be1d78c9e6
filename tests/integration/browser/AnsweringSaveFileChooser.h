// A save dialog that answers at once, from the main loop: a file of the suggested name in
// `directory`, or nothing when the test made it cancel.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/EventLoop.h"
#include "platform/SaveFileChooser.h"

namespace pellora::testing {

class AnsweringSaveFileChooser final : public SaveFileChooser {
public:
    void chooseSavePath(const std::string& suggestedName, Completion completion) override {
        asked.push_back(suggestedName);
        std::optional<std::string> path;
        if (!cancels) path = (directory / suggestedName).string();
        EventLoop::main().post([completion = std::move(completion), path] { completion(path); });
    }

    std::filesystem::path directory;
    bool cancels = false;
    std::vector<std::string> asked;
};

}  // namespace pellora::testing
