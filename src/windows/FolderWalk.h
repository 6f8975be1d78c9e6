// Reads a picked folder's tree through directory descriptors, each entry's type from the
// listing and its attributes relative to its directory: no path is looked up from the root
// again. Hidden entries are skipped, symbolic links never followed. Blocking file work.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "windows/FolderPickScripts.h"

namespace pellora {

class FolderWalk {
public:
    // Entries go to `scripts` (their relative paths under `rootName`), the files' paths
    // under `rootPath` to `files`, at most `maxFiles` of them.
    FolderWalk(std::string rootPath, std::string rootName, FolderPickScripts& scripts, std::vector<std::string>& files,
               std::size_t maxFiles);

    // Reads the directory open at `fd` (and closes it), its entries in the order of their
    // names' bytes, going into each folder as it is met. False once there are more than
    // `maxFiles` files; a folder listing more files than are left is refused before its
    // entries are sorted, so a folder of millions never fills memory.
    bool read(int fd, const std::string& relative);

private:
    bool visit(int fd, const std::string& name, unsigned char type, const std::string& relative);

    std::string rootPath_;
    const std::string rootName_;
    FolderPickScripts& scripts_;
    std::vector<std::string>& files_;
    const std::size_t maxFiles_;
};

}  // namespace pellora
