// Asks the person where to save a file: a save dialog that suggests a name and answers
// with the chosen path, or nothing when the person cancelled. Main thread only; the
// browser engine that saves downloads holds it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pellora {

class SaveFileChooser {
public:
    using Completion = std::function<void(std::optional<std::string> path)>;

    virtual ~SaveFileChooser() = default;
    // `completion` runs once, from the main loop, never inside this call.
    virtual void chooseSavePath(const std::string& suggestedName, Completion completion) = 0;
};

}  // namespace pellora
