/*
 * Both values are read anew at each opening, not kept; once the controller is gone, the menu is
 * left untouched.
 */
#include "shell/AppMenuDelegate.h"

#include "shell/ShellController.h"
#include "texts/LocalizedText.h"

namespace pellora {

void AppMenuDelegate::menuNeedsUpdate(Menu& menu) {
    auto controller = shell.lock();
    if (!controller) return;
    if (auto connections = menu.itemWithIdentifier("menu.engineConnections")) {
        connections->setTitle(localizedText(TextTable::connection, 0));
    }
    if (auto openAtLogin = menu.itemWithIdentifier("menu.openAtLogin")) {
        openAtLogin->setChecked(controller->isLoginItemEnabled());
    }
}

}  // namespace pellora
