/*
 * Tests DesktopEntryInstaller, which writes a desktop entry launching the bundle executable and
 * copies the bundle's hicolor icons into a data home. Fixture derives the bundle's icon files from
 * installedFiles() so that every copy has distinct bytes. The tests cover how Exec and TryExec
 * escape the path, the full entry text and its 0644 mode, a reinstall that touches nothing
 * unchanged, the rewriting of a stale icon and a moved bundle's entry, and skipping an icon
 * missing from the bundle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "integration/platform/TempHome.h"
#include "platform/posix/DesktopEntryInstaller.h"

using namespace pellora;
using pellora::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the parent directories first and truncates, so it can also overwrite an installed icon.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A bundle whose icon theme holds one distinct file per icon the installer copies.
struct Fixture {
    TempDir root;
    fs::path bundleIcons = root.path() / "Pellora.app/Contents/Resources/icons";
    fs::path dataHome = root.path() / "data";
    DesktopEntryInstaller installer{root.path() / "Pellora.app/Contents/MacOS/Pellora", bundleIcons,
                                    dataHome / "applications", dataHome / "icons"};

    // For each installed icon, writes the bundle file at the same path below hicolor. Its content
    // names the file and its size folder, for example "icon com.pellora.shell.png 16x16" for
    // 16x16/apps, so no two icons share bytes.
    Fixture() {
        for (const auto& installed : installer.installedFiles()) {
            if (installed == installer.entryPath()) continue;
            write(bundleIcons / "hicolor" / fs::relative(installed, dataHome / "icons/hicolor"),
                  "icon " + installed.filename().string() + " " + installed.parent_path().parent_path().filename().string());
        }
    }
};

}  // namespace

TEST(DesktopEntryInstallerTest, ExecQuotesTheExecutableAsTheDesktopEntryRulesSay) {
    struct Case {
        std::string executable;
        std::string execLine;
        std::string tryExecLine;
    };
    const Case cases[] = {
        {"/home/a b/Pellora", R"(Exec="/home/a b/Pellora")", "TryExec=/home/a b/Pellora"},
        // Inside quotes " ` $ and \ take a backslash; the value's own escaping then doubles
        // every backslash, so a literal backslash is written as four.
        {R"(/x/"q"/P)", R"(Exec="/x/\\"q\\"/P")", R"(TryExec=/x/"q"/P)"},
        {"/x/`cmd`/$HOME/P", R"(Exec="/x/\\`cmd\\`/\\$HOME/P")", "TryExec=/x/`cmd`/$HOME/P"},
        {R"(/x/back\slash/P)", R"(Exec="/x/back\\\\slash/P")", R"(TryExec=/x/back\\slash/P)"},
        // A literal percent sign is never a field code.
        {"/x/100%u/P", R"(Exec="/x/100%%u/P")", "TryExec=/x/100%u/P"},
        {"/x/line\nbreak/P", R"(Exec="/x/line\nbreak/P")", R"(TryExec=/x/line\nbreak/P)"},
    };
    for (const auto& c : cases) {
        const std::string text = DesktopEntryInstaller(c.executable, "/b", "/d/applications", "/d/icons").entryText();
        // Searching with a newline on each side makes the whole line match, not a prefix of
        // another key.
        EXPECT_NE(text.find("\n" + c.execLine + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.tryExecLine + "\n"), std::string::npos) << text;
    }
}

// On a fresh install every listed file is written, so the returned list equals installedFiles().
TEST(DesktopEntryInstallerTest, InstallWritesTheEntryAndEveryIcon) {
    Fixture f;
    const auto written = f.installer.install();
    EXPECT_EQ(written, f.installer.installedFiles());
    EXPECT_EQ(f.installer.entryPath(), f.dataHome / "applications/com.pellora.shell.desktop");

    const std::string exec = (f.root.path() / "Pellora.app/Contents/MacOS/Pellora").string();
    EXPECT_EQ(contentsOf(f.installer.entryPath()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pellora\n"
              "Comment=Your AI agents' Engine in a desktop window\n"
              "Categories=Development;Utility;\n"
              "Icon=com.pellora.shell\n"
              "StartupWMClass=com.pellora.shell\n"
              "StartupNotify=true\n"
              "Terminal=false\n"
              "TryExec=" + exec + "\n"
              "Exec=\"" + exec + "\"\n");
    for (const char* icon : {"scalable/apps/com.pellora.shell.svg", "scalable/apps/com.pellora.shell-symbolic.svg",
                             "16x16/apps/com.pellora.shell.png", "256x256/apps/com.pellora.shell.png"}) {
        EXPECT_EQ(contentsOf(f.dataHome / "icons/hicolor" / icon), contentsOf(f.bundleIcons / "hicolor" / icon)) << icon;
    }
    struct stat info {};
    ASSERT_EQ(::stat(f.installer.entryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A second install writes nothing and keeps the entry's inode. Then a stale icon and an installer
// for a moved executable cause exactly the entry and that icon to be rewritten, with the entry
// listed first.
TEST(DesktopEntryInstallerTest, RewritesOnlyWhatChanged) {
    Fixture f;
    f.installer.install();
    const fs::path icon = f.dataHome / "icons/hicolor/48x48/apps/com.pellora.shell.png";
    struct stat before {};
    ASSERT_EQ(::stat(f.installer.entryPath().c_str(), &before), 0);

    EXPECT_TRUE(f.installer.install().empty());
    struct stat after {};
    ASSERT_EQ(::stat(f.installer.entryPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // never replaced

    // An icon changed behind our back and an entry of a bundle that moved: both rewritten.
    write(icon, "stale");
    DesktopEntryInstaller moved(f.root.path() / "Elsewhere/Pellora.app/Contents/MacOS/Pellora", f.bundleIcons,
                                f.dataHome / "applications", f.dataHome / "icons");
    EXPECT_EQ(moved.install(), (std::vector<fs::path>{moved.entryPath(), icon}));
    EXPECT_NE(contentsOf(moved.entryPath()).find("Elsewhere"), std::string::npos);
    EXPECT_EQ(contentsOf(icon), contentsOf(f.bundleIcons / "hicolor/48x48/apps/com.pellora.shell.png"));
    // No temporary file of the atomic writes is left beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dataHome / "applications"), fs::directory_iterator{}), 1);
}

// A missing bundle icon shrinks the written list by one, leaves that target absent and still
// writes the entry.
TEST(DesktopEntryInstallerTest, AMissingBundleIconIsSkippedAndTheRestInstalled) {
    Fixture f;
    fs::remove(f.bundleIcons / "hicolor/scalable/apps/com.pellora.shell-symbolic.svg");
    const auto written = f.installer.install();
    EXPECT_EQ(written.size(), f.installer.installedFiles().size() - 1);
    EXPECT_FALSE(fs::exists(f.dataHome / "icons/hicolor/scalable/apps/com.pellora.shell-symbolic.svg"));
    EXPECT_TRUE(fs::exists(f.installer.entryPath()));
}
