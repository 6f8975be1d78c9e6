// An item in the desktop's status area: an icon with a tooltip, an action for a plain
// (left) click, and a menu the desktop shows on a right click. The menu is a flat list of
// entries; the platform reports which entry was chosen by its position and asks for an
// update just before the menu opens. Main thread only; owned by the status item's
// controller and gone from the status area once removed or destroyed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellora {

struct StatusMenuEntry {
    enum class Kind { action, separator, toggle };
    Kind kind = Kind::action;
    std::string title;
    bool enabled = true;
    bool checked = false;  // toggles only
    // A key chosen with the platform's command modifier ("n", "q"); empty for none.
    std::string keyEquivalent;

    bool operator==(const StatusMenuEntry&) const = default;
};

class StatusItem {
public:
    struct Handlers {
        std::function<void()> activate;                  // a plain click on the item
        std::function<void(std::size_t entry)> choose;   // a menu entry was chosen
        std::function<void()> menuWillOpen;              // refresh the menu now
    };

    virtual ~StatusItem() = default;
    // The image file, or a symbol named for the desktop's icon theme when there is none;
    // `description` names the item for assistive technologies.
    virtual void setImage(const std::optional<std::filesystem::path>& image, const std::string& fallbackSymbol,
                          const std::string& description) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual void setMenu(const std::vector<StatusMenuEntry>& entries) = 0;
    // Takes the item out of the status area for good.
    virtual void remove() = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new item in the status area; the handlers run on the main thread.
    virtual std::shared_ptr<StatusItem> createStatusItem(StatusItem::Handlers handlers) = 0;
};

}  // namespace pellora
