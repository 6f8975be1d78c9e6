// The status item: its icon, a tooltip telling the state of the local Engine, a plain
// click that brings an Engine window forward, and its menu ("Open Pellora", "New Window",
// the status line, "Open at Login", "Uninstall Pellora…", "Quit Pellora") in the desktop language. Knows
// nothing about Engines: the shell controller sets its status and tooltip override and
// supplies its callbacks.
//
// Main thread only. Owned by the shell controller; the quit flow holds it weakly.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/NotificationCenter.h"
#include "platform/BundleInfo.h"
#include "platform/StatusItem.h"
#include "shell/ShellStatus.h"

namespace pellora {

class TrayController final : public std::enable_shared_from_this<TrayController> {
public:
    // Without a status bar (a desktop without a status area) nothing is ever shown.
    TrayController(std::shared_ptr<StatusBar> statusBar, const BundleInfo& bundle);

    // Builds the item and its menu; once, when the shell starts.
    void installStatusItem();
    // The override, else the status tooltip, on the item.
    void refreshTooltip();
    // (tooltip, label) of a status in the desktop language.
    static std::pair<std::string, std::string> statusTexts(ShellStatus status);
    // Shows a status: tooltip, and the status line in its "Pellora · " form.
    void applyStatus(ShellStatus status);
    // Takes the item out of the status area for good (the application is quitting).
    void removeStatusItem();

    // Actions of the item and its menu entries.
    void handleStatusItemClick();
    void handleOpen();
    void handleNewWindow();
    void handleQuit();
    void handleCheckForUpdates();
    void handleUninstall();
    void handleToggleLoginItem();
    // Just before the menu opens: titles in the current language, tooltip, login state.
    void menuNeedsUpdate();

    std::shared_ptr<StatusItem> statusItem;
    // The menu entries, and the positions of the status line and the login toggle in them.
    std::vector<StatusMenuEntry> menu;
    std::optional<std::size_t> statusLabelItem;
    std::optional<std::size_t> loginItemToggle;
    ShellStatus currentStatus = ShellStatus::starting;
    std::optional<std::string> tooltipOverride;
    std::function<void()> onOpenWindow;
    std::function<void()> onNewWindow;
    std::function<void()> onQuit;
    std::function<void()> onUninstall;
    std::function<void()> onCheckForUpdates;
    std::function<bool()> onToggleLoginItem;
    std::function<bool()> isLoginItemEnabledProvider;

private:
    // Retitles every entry from its text in the current language, then the tooltip.
    void refreshTitles();
    void refreshLoginToggle();
    void chooseEntry(std::size_t entry);
    void pushMenu();

    std::shared_ptr<StatusBar> statusBar_;
    const BundleInfo& bundle_;
    // Menu text index of each titled entry, by position; the status line is retitled
    // from the current status instead.
    std::vector<std::optional<std::size_t>> titleTexts_;
    std::vector<std::function<void()>> actions_;
    NotificationCenter::Observation languageObservation_;
};

}  // namespace pellora
