// A connections panel window that keeps what it was told to show: the content, the
// feedback line, enabled states by identifier, visibility and an attached sheet. Tests
// type into it, choose a colour and answer its sheet like a user.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/ConnectionWindow.h"

namespace pellora {

class FakeConnectionWindow final : public ConnectionWindow {
public:
    void setDelegate(std::weak_ptr<ConnectionWindowDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setContent(const ConnectionWindowContent& content) override;
    void relocalize(const ConnectionWindowContent& content) override;
    void setFeedback(const std::string& text, FeedbackStyle style) override;
    void setInsecureWarningVisible(bool visible) override { insecureWarningVisible = visible; }
    std::string nameText() const override { return name; }
    std::string addressText() const override { return address; }
    std::size_t selectedColor() const override { return color; }
    void setControlEnabled(const std::string& identifier, bool enabled) override;
    bool isControlEnabled(const std::string& identifier) const override;
    std::optional<std::string> focusedControl() const override { return focused; }
    void focusControl(const std::string& identifier) override;
    bool isVisible() const override { return visible; }
    void center() override { ++centerCount; }
    void makeKeyAndOrderFront() override;
    void orderOut() override { visible = false; }
    void beginSheet(const AlertSpec& alert, std::function<void(int)> completion) override;
    bool hasAttachedSheet() const override { return sheet.has_value(); }
    void endSheet(int response) override;

    // --- What a user does -----------------------------------------------------------------
    void typeAddress(const std::string& text);
    // Closes with the title bar's button: asks the delegate first.
    bool clickClose();
    ConnectionWindowDelegate& delegate() const { return *delegate_.lock(); }

    ConnectionWindowContent content;
    int rebuilds = 0;
    int relocalizations = 0;
    std::string feedback;
    FeedbackStyle feedbackStyle = FeedbackStyle::secondary;
    bool insecureWarningVisible = false;
    std::string name;
    std::string address;
    std::size_t color = 0;
    std::map<std::string, bool> enabled;
    // The focused control; a control that is disabled loses the focus, as in a toolkit.
    std::optional<std::string> focused;
    bool visible = false;
    int centerCount = 0;
    int frontCount = 0;
    std::optional<AlertSpec> sheet;
    std::function<void(int)> sheetCompletion;

private:
    std::weak_ptr<ConnectionWindowDelegate> delegate_;
};

}  // namespace pellora
