/*
 * Checks that removing desktop state with the flag set deletes a state folder that is a directory
 * symlink without following it: the link and the config file under the home directory go, while
 * the file the link points at keeps its bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "finalizer/DesktopState.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;
namespace fs = std::filesystem;

TEST(DesktopState, RemovesALinkedStateFolderButNotWhatItPointsTo) {
    TemporaryDirectory temp;
    const auto home = temp.path() / "home";
    const auto elsewhere = temp.path() / "documents";
    writeFile(elsewhere / "thesis.txt", "keep me");
    fs::create_directories(home / ".cache");
    // The cache entry is a link to another directory, so a removal that followed it would delete
    // the target's files too.
    fs::create_directory_symlink(elsewhere, home / ".cache/pellora");
    writeFile(home / ".config/pellora/com.pellora.shell.plist", "prefs");

    removeDesktopState(XdgPlaces({{"HOME", home.string()}}), true);

    // symlink_status inspects the link itself; plain exists would follow it to the surviving
    // target and still report true.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / ".cache/pellora")));
    EXPECT_FALSE(fs::exists(home / ".config/pellora/com.pellora.shell.plist"));
    EXPECT_EQ(readFile(elsewhere / "thesis.txt"), "keep me");
}
