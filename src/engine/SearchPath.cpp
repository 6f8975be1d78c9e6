/*
 * Splits the inherited PATH at each ':' and builds the result by putting each missing directory in
 * front, in turn.
 */
#include "engine/SearchPath.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace pellora {

std::string searchPathWithDirectories(const std::optional<std::string>& inherited,
                                      std::initializer_list<const char*> directories) {
    std::vector<std::string> components;
    if (inherited) {
        std::stringstream stream(*inherited);
        for (std::string component; std::getline(stream, component, ':');) components.push_back(component);
    }
    std::string path = inherited.value_or("");
    for (const char* dir : directories) {
        if (std::find(components.begin(), components.end(), dir) == components.end()) {
            // With inherited "/usr/bin" and directories {"/a", "/b"}, the value becomes
            // "/a:/usr/bin" and then "/b:/a:/usr/bin", so the last directory ends up first.
            path = std::string(dir) + ":" + path;
        }
    }
    return path;
}

}  // namespace pellora
