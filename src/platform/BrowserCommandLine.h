// The switches the browser engine starts with: names with optional values, in the order
// they were appended. A value type; main thread only (it exists only during start).
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace pellora {

class BrowserCommandLine {
public:
    bool hasSwitch(const std::string& name) const { return find(name) != switches_.end(); }
    // The switch's value; empty when it is absent or has none.
    std::string switchValue(const std::string& name) const {
        auto found = find(name);
        return found == switches_.end() ? std::string() : found->second;
    }
    void appendSwitch(const std::string& name) { appendSwitchWithValue(name, {}); }
    // Replaces the value of a switch that is already there.
    void appendSwitchWithValue(const std::string& name, const std::string& value) {
        auto found = std::find_if(switches_.begin(), switches_.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (found != switches_.end()) found->second = value;
        else switches_.emplace_back(name, value);
    }
    const std::vector<std::pair<std::string, std::string>>& switches() const { return switches_; }

private:
    std::vector<std::pair<std::string, std::string>>::const_iterator find(const std::string& name) const {
        return std::find_if(switches_.begin(), switches_.end(),
                            [&](const auto& entry) { return entry.first == name; });
    }
    std::vector<std::pair<std::string, std::string>> switches_;
};

}  // namespace pellora
