/*
 * Tests LoginItem against a fake login item service and a fake alert list. Toggling registers or
 * unregisters depending on the status the service reports, and a failed toggle logs, shows one
 * alert and returns false. The uninstall's unregister turns each status and outcome into success
 * or a specific Error. The last test connects LoginItem to an XdgAutostartLoginItem in a temporary
 * directory, so that the desktop entry file is really written, removed, and left alone when
 * another program owns it.
 */
#include "shell/LoginItem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/VirtualEventLoop.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeUserDefaults.h"
#include "fakes/FakeLoginItemService.h"
#include "platform/XdgPlaces.h"
#include "platform/posix/XdgAutostartLoginItem.h"
#include "support/DriveTask.h"
#include "unit/finalizer/TemporaryBundle.h"

using namespace pellora;
using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    // Makes loop the main loop while the fixture lives; declared after loop, so it is destroyed
    // first.
    MainLoopScope scope{loop};
    FakeUserDefaults defaults;  // the desktop language of the texts: English
    // Installs defaults as the standard user defaults for the fixture's lifetime, in the same
    // declaration order as scope.
    StandardUserDefaultsScope defaultsScope{defaults};
    FakeAlerts alerts;
    FakeLoginItemService service;
    // Declared after the service and alerts it is built from. The row loops reassign service in
    // place, and item sees each fresh fake through it.
    LoginItem item{service, alerts};

    // The error unregisterLoginItem ends with; absent when it succeeded.
    std::optional<Error> unregisterError() {
        // Stays empty unless the wrapped task throws an Error.
        std::optional<Error> caught;
        const auto outcome = drive(loop, catching(item.unregisterLoginItem(), caught));
        // A task left suspended on the virtual loop fails here instead of passing as a success.
        EXPECT_TRUE(outcome.finished);
        return caught;
    }
    // Turns an Error thrown by task into the out-parameter, so the returned Task<bool> finishes
    // normally; exceptions of any other type still propagate.
    static Task<bool> catching(Task<void> task, std::optional<Error>& caught) {
        try {
            co_await std::move(task);
        } catch (const Error& error) {
            caught = error;
        }
        co_return true;
    }
};

}  // namespace

// Only an enabled item is unregistered by a toggle; every other status, including notFound, leads
// to a register and an enabled result.
TEST_F(LoginItemTest, ToggleUnregistersOnlyAnEnabledItem) {
    struct Row {
        LoginItemStatus before;
        int registers, unregisters;
        bool enabledAfter;
    };
    const std::vector<Row> rows{
        {LoginItemStatus::notRegistered, 1, 0, true},
        {LoginItemStatus::enabled, 0, 1, false},
        {LoginItemStatus::requiresApproval, 1, 0, true},
        {LoginItemStatus::notFound, 1, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.before));
        // A fresh fake per row sets the register and unregister counters back to zero.
        service = FakeLoginItemService();
        service.current = row.before;
        EXPECT_EQ(item.toggleLoginItem(), row.enabledAfter);
        EXPECT_EQ(item.isLoginItemEnabled(), row.enabledAfter);
        EXPECT_EQ(service.registers, row.registers);
        EXPECT_EQ(service.unregisters, row.unregisters);
    }
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(LoginItemTest, AFailedToggleIsLoggedAndShownAndAnswersTheRealState) {
    LogCapture log;
    // Makes the fake's register fail with this text, which then appears in the log line and as the
    // alert's informative text.
    service.registerFailure = "The autostart folder is read-only.";

    EXPECT_FALSE(item.toggleLoginItem());

    EXPECT_TRUE(log.contains("[shell] LoginItem toggle failed: The autostart folder is read-only."));
    ASSERT_EQ(alerts.shown.size(), 1u);
    // The alert is shown with no parent window.
    EXPECT_EQ(alerts.shown[0].window, nullptr);
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Couldn't update login item");
    EXPECT_EQ(alerts.shown[0].alert.informativeText, "The autostart folder is read-only.");
    EXPECT_EQ(alerts.shown[0].alert.buttons, std::vector<std::string>{"OK"});
}

TEST_F(LoginItemTest, UnregisterForTheUninstall) {
    struct Row {
        const char* name;
        LoginItemStatus before;
        std::optional<std::string> failure;
        // The status the fake reports once unregister has run; the error column depends on it, not
        // on the failure alone.
        std::optional<LoginItemStatus> after;
        int unregisters;
        std::optional<Error> error;  // absent: succeeds
    };
    // notRegistered and notFound never call unregister, and the unknown status fails with code 1
    // without calling it either. A failure whose status afterwards is notFound still counts as
    // success. A failure with the item still present passes the fake's own Error through, and a
    // clean unregister that leaves the item enabled fails with code 2.
    const std::vector<Row> rows{
        {"never registered", LoginItemStatus::notRegistered, {}, {}, 0, {}},
        {"not found", LoginItemStatus::notFound, {}, {}, 0, {}},
        {"unknown status", static_cast<LoginItemStatus>(7), {}, {}, 0,
         Error("Pellora.LoginItem", 1, "Unknown login item status.")},
        {"enabled", LoginItemStatus::enabled, {}, {}, 1, {}},
        {"awaiting approval", LoginItemStatus::requiresApproval, {}, {}, 1, {}},
        {"failed but gone", LoginItemStatus::enabled, "busy", LoginItemStatus::notFound, 1, {}},
        {"failed and still there", LoginItemStatus::requiresApproval, "busy", {}, 1, Error("Fake.LoginItem", 2, "busy")},
        {"succeeded but still there", LoginItemStatus::enabled, {}, LoginItemStatus::enabled, 1,
         Error("Pellora.LoginItem", 2, "The login item is still registered.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service = FakeLoginItemService();
        service.current = row.before;
        service.unregisterFailure = row.failure;
        service.statusAfterUnregister = row.after;
        const auto error = unregisterError();
        // Stops the row when only one side holds an Error, so the comparisons below run only when
        // both do.
        ASSERT_EQ(error.has_value(), row.error.has_value());
        if (error) {
            EXPECT_EQ(error->domain(), row.error->domain());
            EXPECT_EQ(error->code(), row.error->code());
            EXPECT_EQ(error->localizedDescription(), row.error->localizedDescription());
        }
        EXPECT_EQ(service.unregisters, row.unregisters);
    }
}

TEST_F(LoginItemTest, TogglingWritesAndRemovesTheAutostartEntryInXdgConfigHome) {
    TemporaryDirectory temp;
    const auto config = temp.path() / "config";
    const auto executable = temp.path() / "Pellora.app/Contents/MacOS/Pellora";
    writeFile(executable, "#!/bin/sh\n");
    // Creates the executable with owner read, write and execute permissions before the autostart
    // item points at it.
    fs::permissions(executable, fs::perms::owner_all);
    // HOME and XDG_CONFIG_HOME are both given; the autostart place resolves under XDG_CONFIG_HOME,
    // as the entry path below shows.
    XdgAutostartLoginItem autostart(XdgPlaces({{"HOME", (temp.path() / "home").string()},
                                               {"XDG_CONFIG_HOME", config.string()}})
                                        .path(XdgPlace::autostart),
                                    executable);
    LoginItem real(autostart, alerts);
    const auto entry = config / "autostart/com.pellora.shell.desktop";

    EXPECT_TRUE(real.toggleLoginItem());
    EXPECT_TRUE(fs::is_regular_file(entry));
    // The second toggle sees its own entry and removes the file.
    EXPECT_FALSE(real.toggleLoginItem());
    EXPECT_FALSE(fs::exists(entry));

    // Another program's entry under the same name: the toggle fails and leaves it, and the
    // uninstall has nothing of its own to remove.
    const std::string others = "[Desktop Entry]\nExec=/usr/bin/other\n";
    writeFile(entry, others);
    EXPECT_FALSE(real.toggleLoginItem());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Couldn't update login item");
    // The unregister completes with an empty error, leaving the foreign entry as it was.
    EXPECT_EQ(drive(loop, completes(real.unregisterLoginItem())).error, "");
    EXPECT_EQ(readFile(entry), others);
    // Nothing was ever created under HOME, because every path resolved under XDG_CONFIG_HOME.
    EXPECT_FALSE(fs::exists(temp.path() / "home"));
}
