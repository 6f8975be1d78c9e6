// Fake status area: items are records of their image, tooltip and menu; the test clicks
// them, opens their menu and chooses entries by title.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/StatusItem.h"

namespace pellora {

class FakeStatusItem final : public StatusItem {
public:
    explicit FakeStatusItem(Handlers handlers) : handlers(std::move(handlers)) {}
    void setImage(const std::optional<std::filesystem::path>& path, const std::string& symbol,
                  const std::string& accessibilityDescription) override {
        image = path;
        fallbackSymbol = symbol;
        description = accessibilityDescription;
    }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(const std::vector<StatusMenuEntry>& menuEntries) override { entries = menuEntries; }
    void remove() override { removed = true; }

    // Test drivers.
    void click() { handlers.activate(); }
    void openMenu() { handlers.menuWillOpen(); }
    // Chooses the entry with this title; false when there is none.
    bool choose(const std::string& title);
    std::vector<std::string> titles() const;

    Handlers handlers;
    std::optional<std::filesystem::path> image;
    std::string fallbackSymbol;
    std::string description;
    std::string toolTip;
    std::vector<StatusMenuEntry> entries;
    bool removed = false;
};

class FakeStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> createStatusItem(StatusItem::Handlers handlers) override {
        items.push_back(std::make_shared<FakeStatusItem>(std::move(handlers)));
        return items.back();
    }
    std::vector<std::shared_ptr<FakeStatusItem>> items;
};

}  // namespace pellora
