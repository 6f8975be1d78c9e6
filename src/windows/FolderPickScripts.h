// Writes a folder pick's entries into parts of whole entries, each a JSON array, and the
// scripts that carry them to the page. The page parses each part as it arrives: a JSON text
// is read far faster than a script literal of the same objects, and the parts before the
// last are parsed while the rest are still being read. Used on the reading thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "windows/FolderPick.h"

namespace pellora {

class FolderPickScripts {
public:
    // Closed parts go to `partScript`, or into `scripts` without one; the last script
    // always goes into `scripts`.
    FolderPickScripts(std::size_t partBytes, const FolderPick::PartScript& partScript, std::vector<std::string>& scripts);

    // Adds an entry; the texts are escaped, which throws for a name that is not UTF-8.
    void add(const std::string& name, std::int64_t size, std::int64_t mtimeMs, const std::string& relativePath);
    // The last script: its part, and the document put together.
    void finish(const std::string& rootName);
    // Takes the parts already handed over back out of the page.
    void abandon();

private:
    std::string firstLine();
    void closePart();

    const std::string key_;
    const std::size_t partBytes_;
    const FolderPick::PartScript& partScript_;
    std::vector<std::string>& scripts_;
    std::string part_ = "[";
    std::size_t closed_ = 0;
};

}  // namespace pellora
