// A directory of a fuzz run's own for the files its inputs are written to, on a tmpfs where
// there is one: every input writes (and syncs) files, which on a disk is most of a run's
// time. Removed when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace pellora::fuzz {

struct ScratchDirectory {
    ScratchDirectory() {
        std::error_code error;
        const auto parent = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                              : std::filesystem::temp_directory_path();
        std::string pattern = (parent / "pellora-fuzz-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::filesystem::path path;
};

}  // namespace pellora::fuzz
