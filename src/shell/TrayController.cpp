/*
 * Keeps the status item's menu as three parallel vectors: the entries, each entry's menu text
 * index, and each entry's action. installStatusItem fills them once and wires the item's click,
 * choose and menu-open handlers and a language-change observer through weak closures. Later
 * updates edit menu in place and push the whole list to the item again. Nothing reaches the item
 * before it exists.
 */
#include "shell/TrayController.h"

#include "base/Weak.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

// statusTexts adds the status's numeric value to this base, so the status with value 3 reads menu
// text 22.
constexpr std::size_t kStatusTextBase = 19;  // menu texts 19–22, in status order

}  // namespace

TrayController::TrayController(std::shared_ptr<StatusBar> statusBar, const BundleInfo& bundle)
    : statusBar_(std::move(statusBar)), bundle_(bundle) {}

std::pair<std::string, std::string> TrayController::statusTexts(ShellStatus status) {
    std::string text = localizedText(TextTable::menu, kStatusTextBase + static_cast<std::size_t>(status));
    return {"Pellora \u00b7 " + text, text};
}

void TrayController::installStatusItem() {
    // Returning when an item already exists keeps a second call from duplicating entries or
    // creating a second item. Without a status bar nothing is ever built.
    if (statusItem || !statusBar_) return;
    StatusItem::Handlers handlers;
    // weak_from_this yields an empty weak reference unless the controller is already owned by a
    // shared_ptr when this runs.
    handlers.activate = weakClosure(weak_from_this(), [](TrayController& self) { self.handleStatusItemClick(); });
    handlers.choose = weakClosure(weak_from_this(), [](TrayController& self, std::size_t entry) { self.chooseEntry(entry); });
    handlers.menuWillOpen = weakClosure(weak_from_this(), [](TrayController& self) { self.menuNeedsUpdate(); });
    statusItem = statusBar_->createStatusItem(std::move(handlers));
    // Without its own image, a generic application icon every desktop theme has.
    statusItem->setImage(bundle_.resourcePath("TrayIcon", "png"), "application-x-executable-symbolic", "Pellora");

    // Appends to all three vectors together, so one index addresses the same entry in each. The
    // returned index is how the status line and the login toggle are found later.
    auto add = [this](StatusMenuEntry entry, std::optional<std::size_t> text, std::function<void()> action) {
        menu.push_back(std::move(entry));
        titleTexts_.push_back(text);
        actions_.push_back(std::move(action));
        return menu.size() - 1;
    };
    auto separator = [&] { add({StatusMenuEntry::Kind::separator}, std::nullopt, nullptr); };
    auto action = [this](void (TrayController::*handler)()) {
        return weakClosure(weak_from_this(), [handler](TrayController& self) { (self.*handler)(); });
    };
    menu.clear();
    titleTexts_.clear();
    actions_.clear();
    add({StatusMenuEntry::Kind::action}, 18, action(&TrayController::handleOpen));
    add({StatusMenuEntry::Kind::action, "", true, false, "n"}, 3, action(&TrayController::handleNewWindow));
    separator();
    // The status line has no text index and no action. refreshTitles and applyStatus title it from
    // the current status instead.
    statusLabelItem = add({StatusMenuEntry::Kind::action, "", false}, std::nullopt, nullptr);
    separator();
    loginItemToggle = add({StatusMenuEntry::Kind::toggle}, 6, action(&TrayController::handleToggleLoginItem));
    separator();
    add({StatusMenuEntry::Kind::action}, 5, action(&TrayController::handleCheckForUpdates));
    add({StatusMenuEntry::Kind::action}, 7, action(&TrayController::handleUninstall));
    separator();
    add({StatusMenuEntry::Kind::action, "", true, false, "q"}, 8, action(&TrayController::handleQuit));

    // Kept in a member so the observation stays registered; removeStatusItem cancels it.
    languageObservation_ = NotificationCenter::defaultCenter().observe(
        std::string(kLanguageDidChangeNotification),
        weakClosure(weak_from_this(), [](TrayController& self) { self.refreshTitles(); }));
    // The toggle is read first so that refreshTitles' pushMenu sends its checked state along with
    // the titles in one update.
    refreshLoginToggle();
    refreshTitles();
}

void TrayController::refreshTitles() {
    if (!statusItem) return;
    for (std::size_t index = 0; index < menu.size(); ++index) {
        if (titleTexts_[index]) menu[index].title = localizedText(TextTable::menu, *titleTexts_[index]);
    }
    if (statusLabelItem) menu[*statusLabelItem].title = statusTexts(currentStatus).second;
    pushMenu();
    refreshTooltip();
}

void TrayController::refreshTooltip() {
    if (!statusItem) return;
    statusItem->setToolTip(tooltipOverride ? *tooltipOverride : statusTexts(currentStatus).first);
}

void TrayController::applyStatus(ShellStatus status) {
    currentStatus = status;
    refreshTooltip();
    // Before the item is installed only the status is stored. installStatusItem's refreshTitles
    // shows it later.
    if (statusItem && statusLabelItem) {
        menu[*statusLabelItem].title = statusTexts(status).first;
        pushMenu();
    }
}

void TrayController::removeStatusItem() {
    if (!statusItem) return;
    statusItem->remove();
    statusItem.reset();
    languageObservation_.cancel();
}

void TrayController::handleStatusItemClick() {
    // The desktop shows the menu itself on a right click; what reaches us is a plain click.
    if (onOpenWindow) onOpenWindow();
}

void TrayController::handleOpen() {
    if (onOpenWindow) onOpenWindow();
}

void TrayController::handleNewWindow() {
    if (onNewWindow) onNewWindow();
}

void TrayController::handleQuit() {
    if (onQuit) onQuit();
}

void TrayController::handleCheckForUpdates() {
    if (onCheckForUpdates) onCheckForUpdates();
}

void TrayController::handleUninstall() {
    if (onUninstall) onUninstall();
}

void TrayController::handleToggleLoginItem() {
    if (onToggleLoginItem) onToggleLoginItem();
    // The checked state is re-read from the provider rather than taken from onToggleLoginItem's
    // result, then pushed.
    refreshLoginToggle();
    pushMenu();
}

void TrayController::menuNeedsUpdate() {
    refreshLoginToggle();
    refreshTitles();
    refreshTooltip();
}

void TrayController::refreshLoginToggle() {
    if (loginItemToggle) menu[*loginItemToggle].checked = isLoginItemEnabledProvider && isLoginItemEnabledProvider();
}

void TrayController::chooseEntry(std::size_t entry) {
    // Ignores out-of-range indices, disabled entries, and entries without an action, such as
    // separators and the status line.
    if (entry < actions_.size() && menu[entry].enabled && actions_[entry]) actions_[entry]();
}

void TrayController::pushMenu() {
    if (statusItem) statusItem->setMenu(menu);
}

}  // namespace pellora
