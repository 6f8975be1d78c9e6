// Reads a picked folder's tree through directory descriptors, each entry's type from the
// listing and its attributes relative to its directory: no path is looked up from the root
// again. Hidden entries are skipped, symbolic links never followed. Blocking file work.
#pragma once

#include <string>
#include <vector>

#include "windows/FolderPickScripts.h"

namespace pellora {

class FolderWalk {
public:
    // Entries go to `scripts` (their relative paths under `rootName`), the files' paths
    // under `rootPath` to `files`.
    FolderWalk(std::string rootPath, std::string rootName, FolderPickScripts& scripts, std::vector<std::string>& files);

    // Reads the directory open at `fd` (and closes it), its entries in the order of their
    // names' bytes, going into each folder as it is met. False once there are too many files.
    bool read(int fd, const std::string& relative);

private:
    bool visit(int fd, const std::string& name, unsigned char type, const std::string& relative);

    std::string rootPath_;
    const std::string rootName_;
    FolderPickScripts& scripts_;
    std::vector<std::string>& files_;
};

}  // namespace pellora
