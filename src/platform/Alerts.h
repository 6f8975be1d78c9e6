// Alerts: as a sheet on a window, or application-modal. Neither nests the main loop: the
// answer arrives through a completion. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NativeWindow.h"

namespace pellora {

enum class AlertStyle { informational, warning, critical };

// What a dismissal answers when the alert has no cancel button: none of its buttons.
inline constexpr int kNoAlertButton = -1;

// A checkbox below the alert's text (for example "also delete my data").
struct AlertCheckbox {
    std::string title;
    std::string accessibilityId;
    bool checked = false;  // its state when the alert opens
};

struct AlertSpec {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first = default button
    // The button that changes nothing (by convention the one titled Cancel): a dismissal
    // (Escape, the window's close button, the dialog going away) answers it. Without one, a
    // dismissal answers kNoAlertButton, so a lone "Continue" is never chosen by accident.
    std::optional<int> cancelButton;
    AlertStyle style = AlertStyle::warning;
    // Accessibility identifiers of the buttons, by position (missing ones: none).
    std::vector<std::string> buttonAccessibilityIds;
    std::optional<AlertCheckbox> checkbox;

    // The answer a dismissal gives.
    int dismissalAnswer() const {
        const bool valid = cancelButton && *cancelButton >= 0 && *cancelButton < static_cast<int>(buttons.size());
        return valid ? *cancelButton : kNoAlertButton;
    }
};

// The answer of an alert with a checkbox: the button (or the dismissal answer) and the
// checkbox's state at that moment.
struct AlertAnswer {
    int button = kNoAlertButton;
    bool checked = false;
};

// An alert that is showing, as a sheet or application-modal.
class ModalAlert {
public:
    virtual ~ModalAlert() = default;
    // Takes it away without an answer.
    virtual void close() = 0;
    // Takes it away answering `button`, as if that button had been chosen.
    virtual void respond(int button) = 0;
    virtual void bringToFront() = 0;
};

class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows the alert attached to `window`; `completion` (may be empty) gets the index of
    // the chosen button, or the dismissal answer.
    virtual std::shared_ptr<ModalAlert> beginSheet(NativeWindow& window, const AlertSpec& alert,
                                                   std::function<void(int)> completion) = 0;
    // Shows an application-modal alert in front of everything and returns at once; the
    // loop keeps running. `completion` gets the index of the chosen button (or the
    // dismissal answer), unless the alert is closed first.
    virtual std::shared_ptr<ModalAlert> beginModal(const AlertSpec& alert, std::function<void(int)> completion) = 0;
    // beginModal for an alert whose answer must carry its checkbox's state.
    virtual std::shared_ptr<ModalAlert> beginModalWithAnswer(const AlertSpec& alert,
                                                             std::function<void(AlertAnswer)> completion) = 0;
};

}  // namespace pellora
