// What the connections panel's window shows: either the list of Engines (one row per
// Engine with its badges, default star and actions menu) or the editor of one connection,
// with the bottom row of buttons. Built by the panel's logic in the current language; the
// window turns it into native controls. Plain values; main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace pellora {

// Accessibility identifiers of the panel's controls; rows append their tag in decimal.
namespace connectionControl {
inline constexpr const char* name = "connection-name";
inline constexpr const char* address = "connection-address";
inline constexpr const char* color = "connection-color";
inline constexpr const char* add = "connection-add";
inline constexpr const char* cancel = "connection-cancel";
inline constexpr const char* submit = "connection-submit";
inline constexpr const char* rowPrefix = "connection-row-";
// The list entry around a row's button: the stop the arrow keys move between.
inline constexpr const char* listRowPrefix = "connection-entry-";
inline constexpr const char* defaultPrefix = "connection-default-";
inline constexpr const char* actionsPrefix = "connection-actions-";
}  // namespace connectionControl

struct ConnectionRowContent {
    int tag = 0;         // 0 = the local Engine, k + 1 = saved connection k
    bool local = false;  // "desktopcomputer" symbol; remote rows show "network"
    bool current = false;
    std::string name;
    std::string subtitle;
    std::string toolTip;
    std::string accessibilityLabel;
    std::optional<std::string> insecureBadge;
    std::string insecureBadgeToolTip;
    std::optional<std::string> currentBadge;
    bool isDefault = false;
    std::string defaultToolTip;
    std::string defaultAccessibilityLabel;
    // Remote rows only: the actions menu, its items acting on saved position tag - 1.
    bool hasActions = false;
    std::string actionsAccessibilityLabel;
    std::string editTitle;
    std::string removeTitle;
    bool removeEnabled = false;
};

struct ConnectionEditorContent {
    std::string nameCaption;
    std::string addressCaption;
    std::string colorCaption;
    std::string name;
    std::string address;
    std::string addressPlaceholder;
    bool addressEnabled = true;
    std::string help;
    std::string insecureWarning;
    bool insecureWarningVisible = false;
    std::vector<std::string> colorNames;  // in colour order
    std::vector<Color> colorTints;        // the swatches, same order
    std::size_t selectedColor = 0;
    bool focusName = false;
};

struct ConnectionWindowContent {
    std::string title;
    Size contentSize;
    // List mode: the rows and the height of the scrolling list that holds them.
    std::vector<ConnectionRowContent> rows;
    double listHeight = 0;
    std::string addTitle;
    // Editor mode.
    std::optional<ConnectionEditorContent> editor;
    std::string submitTitle;
    std::string cancelTitle;
};

}  // namespace pellora
