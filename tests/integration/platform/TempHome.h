// A temporary directory for a test, removed afterwards; optionally installed as $HOME (with
// the XDG base directory variables unset, so that every place defaults into it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace pellora::testing {

// mkdtemp replaces the six X's in the buffer with a unique suffix and creates that directory, so
// `path_` takes the name it made.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellora-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps removal failures, such as a directory already gone, from
    // throwing out of a destructor.
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // Copies are forbidden because two copies would both remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TempHome {
public:
    // Each variable that is set is saved before all are unset; HOME is set last, so the saved HOME
    // is the one from before.
    TempHome() {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) previous_[name] = value;
            ::unsetenv(name);
        }
        ::setenv("HOME", dir_.path().c_str(), 1);
    }
    // Variables that had no value before are unset again rather than left pointing into the
    // removed directory.
    ~TempHome() {
        for (const char* name : kVariables) {
            if (auto value = previous_.find(name); value != previous_.end()) ::setenv(name, value->second.c_str(), 1);
            else ::unsetenv(name);
        }
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                                 "XDG_CACHE_HOME"};
    // Declared before `previous_`, but the destructor body, which restores the environment, runs
    // before `dir_` removes the directory.
    TempDir dir_;
    std::map<std::string, std::string> previous_;
};

}  // namespace pellora::testing
