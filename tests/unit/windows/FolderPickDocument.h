// Reads back the document a folder pick's scripts hand to the page: the entries from the
// first line of every script (a JSON text in a string), the root name from the second line
// of the last one.
#pragma once

#include <string>
#include <vector>

#include "base/Json.h"

namespace pellora::testing {

struct FolderPickDocument {
    // The value after `const <name> = ` on line `line` (0-based) of `script`, as JSON.
    static Json constant(const std::string& script, int line, const std::string& name) {
        std::size_t start = 0;
        for (int i = 0; i < line; ++i) start = script.find('\n', start) + 1;
        const std::string text = script.substr(start, script.find('\n', start) - start);
        const std::string prefix = "const " + name + " = ";
        if (text.rfind(prefix, 0) != 0 || text.back() != ';') return Json();
        return Json::parse(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    }

    static Json of(const std::vector<std::string>& scripts) {
        Json entries = Json::array();
        for (const auto& script : scripts)
            for (auto& entry : Json::parse(constant(script, 0, "part").get<std::string>()))
                entries.push_back(std::move(entry));
        return Json{{"rootName", constant(scripts.back(), 1, "rootName")}, {"entries", std::move(entries)}};
    }
};

}  // namespace pellora::testing
