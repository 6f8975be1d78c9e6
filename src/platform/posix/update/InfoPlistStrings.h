// The string values of a bundle's Info.plist (XML or binary), read with libplist; other
// value types are left out. Stateless; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pellora {

class InfoPlistStrings {
public:
    // Absent when the file is missing, larger than 1 MiB, or not a dictionary.
    static std::optional<std::map<std::string, std::string>> read(const std::filesystem::path& path);
};

}  // namespace pellora
