// Alerts: as a sheet on a window, or application-modal. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/NativeWindow.h"

namespace pellora {

enum class AlertStyle { informational, warning, critical };

struct AlertSpec {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first = default button
    AlertStyle style = AlertStyle::warning;
};

// An application-modal alert that is showing; close() takes it away without an answer.
class ModalAlert {
public:
    virtual ~ModalAlert() = default;
    virtual void close() = 0;
};

class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows the alert attached to `window`; `completion` (may be empty) gets the index of
    // the chosen button.
    virtual void beginSheet(NativeWindow& window, const AlertSpec& alert,
                            std::function<void(int)> completion) = 0;
    // Shows an application-modal alert in front of everything and returns at once; the
    // loop keeps running. `completion` gets the index of the chosen button, unless the
    // alert is closed first.
    virtual std::shared_ptr<ModalAlert> beginModal(const AlertSpec& alert, std::function<void(int)> completion) = 0;
    // Blocks in a modal loop until a button is chosen; answers its index, or -1 when an
    // alert with a single button was dismissed without it.
    virtual int runModal(const AlertSpec& alert) = 0;
};

}  // namespace pellora
