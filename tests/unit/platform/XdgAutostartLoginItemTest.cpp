/*
 * Checks that XdgAutostartLoginItem writes, reads and removes its autostart desktop entry, and
 * that it refuses to touch anything at that path it did not write. That includes foreign entries,
 * directories, links and unreadable files. The fixture points the item at a temporary autostart
 * directory and at an executable whose path holds every character an Exec value must quote. The
 * error helper turns a thrown Error into its description so a refusal can be matched by text. A
 * final test checks DesktopEntry's quoting and parsing on its own.
 */
#include "platform/posix/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "platform/posix/DesktopEntry.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    fs::path autostart = temp.path() / "config/autostart";
    // A bundle path with everything an Exec value must quote.
    fs::path executable = temp.path() / "Apps/My \"Pellora\" $HOME `x` 100% \\ ok/Contents/MacOS/Pellora";
    // item is built from autostart and executable, so both must stay declared before it.
    XdgAutostartLoginItem item{autostart, executable};
    fs::path entry = autostart / "com.pellora.shell.desktop";

    void SetUp() override {
        // The executable must exist, because status reports notFound once it is gone.
        writeFile(executable, "#!/bin/sh\n");
        fs::permissions(executable, fs::perms::owner_all);
    }
    // Runs action, checks the domain of the Error it throws and returns the description; "(no
    // error)" makes a later find fail when nothing was thrown.
    std::string error(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& failure) {
            EXPECT_EQ(failure.domain(), XdgAutostartLoginItem::kDomain);
            return failure.localizedDescription();
        }
        return "(no error)";
    }
};

}  // namespace

TEST_F(XdgAutostartLoginItemTest, TheFileTellsTheStatus) {
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    const auto written = DesktopEntry::parse(readFile(entry));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value("Type"), "Application");
    // Exec must give back the exact path despite its quotes, dollar sign, backticks, percent sign
    // and backslash.
    EXPECT_EQ(DesktopEntry::execProgram(written->value("Exec").value_or("")), executable.string());

    // The desktop's own switches turn it off without removing it.
    const std::string ours = readFile(entry);
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        std::string edited = ours;
        // 31 is the length of "X-GNOME-Autostart-enabled=true\n", so one switch line replaces
        // exactly the enabled line.
        edited.replace(edited.find("X-GNOME-Autostart-enabled=true\n"), 31, off);
        writeFile(entry, edited);
        // An entry that is ours but switched off reports requiresApproval, not notRegistered.
        EXPECT_EQ(item.status(), LoginItemStatus::requiresApproval) << off;
        // Registering again turns it back on.
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItemStatus::enabled) << off;
    }

    // With the executable moved away the entry names nothing, so the status is notFound; the file
    // is moved back before unregistering.
    fs::rename(executable, executable.string() + ".moved");
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    fs::rename(executable.string() + ".moved", executable);

    item.unregisterItem();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem();  // nothing there: nothing to do
}

TEST_F(XdgAutostartLoginItemTest, AnEntryThatIsNotOursIsNeverWrittenOverOrRemoved) {
    const auto elsewhere = temp.path() / "elsewhere.desktop";
    const std::string othersEntry = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case leaves at the entry's path something this item did not write, including text that
    // carries the marker line but no [Desktop Entry] group.
    const std::vector<Case> cases{
        {"another program's entry", [&] { writeFile(entry, othersEntry); }},
        {"a directory", [&] { fs::create_directories(entry / "inside"); }},
        {"a link to another program's entry",
         [&] {
             writeFile(elsewhere, othersEntry);
             fs::create_directories(autostart);
             fs::create_symlink(elsewhere, entry);
         }},
        {"a dangling link",
         [&] {
             fs::create_directories(autostart);
             fs::create_symlink(temp.path() / "nothing", entry);
         }},
        {"not a desktop entry", [&] { writeFile(entry, "just text with X-Pellora-LoginItem=true\n"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both are cleared first, so one case's leftovers never reach the next.
        fs::remove_all(autostart);
        fs::remove(elsewhere);
        testCase.arrange();
        // symlink_status does not follow links, so a link must stay the same kind of entry.
        // is_regular_file does follow them, so a link to a file saves its target's text, while a
        // directory or dangling link saves nothing.
        const auto before = fs::symlink_status(entry).type();
        const std::string contents = fs::is_regular_file(entry) ? readFile(entry) : "";

        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        // Register and unregister must both refuse with the same message, and neither may change
        // what is at the path.
        EXPECT_NE(error([&] { item.registerItem(); }).find("was not made by Pellora"), std::string::npos);
        EXPECT_NE(error([&] { item.unregisterItem(); }).find("was not made by Pellora"), std::string::npos);

        EXPECT_EQ(fs::symlink_status(entry).type(), before);
        // Through a link this reads the file it points at.
        if (!contents.empty()) EXPECT_EQ(readFile(entry), contents);
    }
}

TEST_F(XdgAutostartLoginItemTest, ALinkToOneOfOurEntriesShowsItsStatusButStaysInPlace) {
    const auto elsewhere = temp.path() / "dotfiles/com.pellora.shell.desktop";
    item.registerItem();
    fs::create_directories(elsewhere.parent_path());
    fs::rename(entry, elsewhere);
    // Our own entry is now reached only through a link to a file outside autostart.
    fs::create_symlink(elsewhere, entry);

    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // Status reads through the link, but removal refuses, so the link and the file it leads to
    // both stay.
    EXPECT_NE(error([&] { item.unregisterItem(); }).find("was not made by Pellora"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(entry));
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartLoginItemTest, AnUnreadableEntryCannotBeTold) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeFile(entry, "[Desktop Entry]\nExec=/usr/bin/other\n");
    fs::permissions(entry, fs::perms::none);
    // An entry that cannot be read cannot be shown to be ours, so it counts as not registered and
    // unregister leaves it in place.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_NE(error([&] { item.unregisterItem(); }).find("was not made by Pellora"), std::string::npos);
    EXPECT_TRUE(fs::exists(entry));
}

TEST(DesktopEntry, ExecArgumentsSurviveQuotingAndTheFileEscapes) {
    for (const std::string path : {"/opt/Pellora.app/Contents/MacOS/Pellora", "/a b/\"q\"/$v/`c`/100%/back\\slash",
                                   "/line\nbreak/tab\there"}) {
        // Each path is quoted as a single Exec argument followed by the %U field code.
        const std::string file = "[Desktop Entry]\n" + DesktopEntry::line("Exec", DesktopEntry::quoteExecArgument(path) + " %U");
        const auto parsed = DesktopEntry::parse(file);
        ASSERT_TRUE(parsed) << path;
        // Two newlines, for the header and one key line, show that the newline and tab in the
        // third path were escaped rather than written raw.
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << "one line per key";
        EXPECT_EQ(DesktopEntry::execProgram(parsed->value("Exec").value_or("")), path);
    }
    // Unquoted, the program ends at the first space; an unterminated quote or blank text gives no
    // program.
    EXPECT_EQ(DesktopEntry::execProgram("/usr/bin/plain --flag"), "/usr/bin/plain");
    EXPECT_EQ(DesktopEntry::execProgram("\"/unterminated"), std::nullopt);
    EXPECT_EQ(DesktopEntry::execProgram("  "), std::nullopt);
    // A file whose only group is some other group does not parse.
    EXPECT_FALSE(DesktopEntry::parse("[Other Group]\nExec=x\n"));
}
