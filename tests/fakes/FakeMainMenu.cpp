/*
 * Implements the out-of-line parts of the fake menus. An item runs its spec's action only when it
 * is enabled. Items and separators are kept as shared FakeMenuItem records. Shortcut presses go
 * through the installed key-equivalent handler.
 */
#include "fakes/FakeMainMenu.h"

namespace pellora {

void FakeMenuItem::choose() const {
    if (spec.enabled && spec.action) spec.action();
}

std::shared_ptr<MenuItem> FakeMenu::addItem(const MenuItemSpec& spec) {
    entries.push_back(std::make_shared<FakeMenuItem>(spec));
    return entries.back();
}

// A separator is an item with an empty spec, so it takes a slot in entries and counts toward
// item(index).
void FakeMenu::addSeparator() { entries.push_back(std::make_shared<FakeMenuItem>(MenuItemSpec{}, true)); }

std::vector<std::shared_ptr<MenuItem>> FakeMenu::items() const { return {entries.begin(), entries.end()}; }

FakeMenu* FakeMenu::submenuTitled(const std::string& title) const {
    // The first item whose own title or submenu title matches decides the result, which is null
    // when that item has no submenu.
    for (const auto& entry : entries)
        if (entry->title() == title || (entry->submenuRef && entry->submenuRef->title() == title))
            return static_cast<FakeMenu*>(entry->submenuRef.get());
    return nullptr;
}

bool FakeMainMenu::pressKeyEquivalent(const FakeMenuItem& item) const {
    auto perform = [&item] {
        item.choose();
        return true;
    };
    // With no handler, the item is chosen at once and the press reports true. With a handler, the
    // handler decides whether perform runs, and its answer is the result.
    return keyHandler ? keyHandler(perform) : perform();
}

}  // namespace pellora
