// The processes below a process, found in /proc: the web and network processes a browser
// started, a probe's children.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pellora::testing {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline pid_t parentOf(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The descendants of `ancestor` whose command name begins with `name`.
inline std::vector<pid_t> descendantsNamed(pid_t ancestor, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string file = entry.path().filename();
        if (file.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(file);
        if (slurp(entry.path() / "comm").rfind(name, 0) != 0) continue;
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

}  // namespace pellora::testing
