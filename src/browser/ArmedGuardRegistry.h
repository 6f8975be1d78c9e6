// The tabs whose restore guard this process armed, by session file. Shutdown marks them
// clean; a tab restored from a file where this process armed it is not flagged for
// recovery. Main thread only; owned by the browser runtime.
#pragma once

#include <map>
#include <set>
#include <string>

namespace pellora {

class ArmedGuardRegistry {
public:
    void add(const std::string& sessionFilePath, const std::string& tabId);
    bool contains(const std::string& sessionFilePath, const std::string& tabId) const;
    const std::map<std::string, std::set<std::string>>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    std::map<std::string, std::set<std::string>> entries_;
};

}  // namespace pellora
