// The connections panel's window: a small titled, closable window that shows the content
// it is given (rebuilt on setContent, texts replaced in place on relocalize), a feedback
// line, and a confirmation sheet of its own. Controls are addressed by their accessibility
// identifiers. Main thread only; owned by the panel, which is its (weakly held) delegate.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Alerts.h"
#include "platform/ConnectionWindowContent.h"

namespace pellora {

class ConnectionWindowDelegate {
public:
    virtual ~ConnectionWindowDelegate() = default;
    virtual void selectConnection(int tag) = 0;
    virtual void makeDefault(int tag) = 0;
    virtual void addConnection() = 0;
    virtual void editConnection(int position) = 0;
    virtual void removeConnection(int position) = 0;
    virtual void submitEditor() = 0;
    virtual void cancel() = 0;
    // The address field's text changed (typed or pasted).
    virtual void addressDidChange() = 0;
    // The user asked to close the window; false keeps it open.
    virtual bool windowShouldClose() = 0;
};

enum class FeedbackStyle { secondary, error };

class ConnectionWindow {
public:
    virtual ~ConnectionWindow() = default;

    virtual void setDelegate(std::weak_ptr<ConnectionWindowDelegate> delegate) = 0;

    // Replaces the whole content; every control starts enabled.
    virtual void setContent(const ConnectionWindowContent& content) = 0;
    // Replaces titles, captions, button titles, help, warning and colour names of the
    // content shown, keeping what the user typed, the colour chosen and enabled states.
    virtual void relocalize(const ConnectionWindowContent& content) = 0;
    virtual void setFeedback(const std::string& text, FeedbackStyle style) = 0;
    virtual void setInsecureWarningVisible(bool visible) = 0;

    // The editor's inputs (empty / 0 outside the editor).
    virtual std::string nameText() const = 0;
    virtual std::string addressText() const = 0;
    virtual std::size_t selectedColor() const = 0;

    // Controls by accessibility identifier; unknown identifiers are ignored / disabled.
    virtual void setControlEnabled(const std::string& identifier, bool enabled) = 0;
    virtual bool isControlEnabled(const std::string& identifier) const = 0;

    // The control that has the keyboard focus (a row, a button, a field), by identifier;
    // absent when the focus is on none of them.
    virtual std::optional<std::string> focusedControl() const = 0;
    // Gives the keyboard focus to a control of the content shown; an identifier that names
    // no control (any more) or a disabled one is ignored.
    virtual void focusControl(const std::string& identifier) = 0;

    virtual bool isVisible() const = 0;
    virtual void center() = 0;
    // Activates the application and makes the window key and front.
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;

    // A confirmation attached to the window; `completion` gets the chosen button's index.
    virtual void beginSheet(const AlertSpec& alert, std::function<void(int)> completion) = 0;
    virtual bool hasAttachedSheet() const = 0;
    // Ends the attached sheet as if button `response` was chosen.
    virtual void endSheet(int response) = 0;
};

}  // namespace pellora
