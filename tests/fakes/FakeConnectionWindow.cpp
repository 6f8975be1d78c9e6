/*
 * Records what the connection window is told to show, and simulates user actions by updating its
 * fields and then calling the delegate, which it holds weakly and expects to be alive.
 */
#include "FakeConnectionWindow.h"

namespace pellora {

// A full rebuild: enabled states and focus are reset, and the editor fields are copied from the
// content, or emptied when there is no editor.
void FakeConnectionWindow::setContent(const ConnectionWindowContent& shown) {
    content = shown;
    ++rebuilds;
    enabled.clear();
    focused.reset();
    name = shown.editor ? shown.editor->name : std::string();
    address = shown.editor ? shown.editor->address : std::string();
    color = shown.editor ? shown.editor->selectedColor : 0;
    insecureWarningVisible = shown.editor && shown.editor->insecureWarningVisible;
}

// Unlike setContent, this keeps the typed text, enabled states and focus.
void FakeConnectionWindow::relocalize(const ConnectionWindowContent& shown) {
    content = shown;
    ++relocalizations;
}

void FakeConnectionWindow::setFeedback(const std::string& text, FeedbackStyle style) {
    feedback = text;
    feedbackStyle = style;
}

// Disabling the focused control drops the focus.
void FakeConnectionWindow::setControlEnabled(const std::string& identifier, bool isEnabled) {
    enabled[identifier] = isEnabled;
    if (!isEnabled && focused == identifier) focused.reset();
}

void FakeConnectionWindow::focusControl(const std::string& identifier) {
    if (isControlEnabled(identifier)) focused = identifier;
}

// An identifier never set counts as enabled, so every control is enabled after setContent.
bool FakeConnectionWindow::isControlEnabled(const std::string& identifier) const {
    auto found = enabled.find(identifier);
    return found == enabled.end() || found->second;
}

void FakeConnectionWindow::makeKeyAndOrderFront() {
    visible = true;
    ++frontCount;
}

void FakeConnectionWindow::beginSheet(const AlertSpec& alert, std::function<void(int)> completion) {
    sheet = alert;
    sheetCompletion = std::move(completion);
}

// Does nothing without a sheet. The sheet is cleared and the completion moved out before it runs,
// so the completion sees no attached sheet and may begin a new one.
void FakeConnectionWindow::endSheet(int response) {
    if (!sheet) return;
    sheet.reset();
    auto completion = std::move(sheetCompletion);
    if (completion) completion(response);
}

// The text is stored before the delegate is notified, so addressText already returns it.
void FakeConnectionWindow::typeAddress(const std::string& text) {
    address = text;
    delegate().addressDidChange();
}

// If the delegate refuses, the window stays visible and this returns false.
bool FakeConnectionWindow::clickClose() {
    if (!delegate().windowShouldClose()) return false;
    visible = false;
    return true;
}

}  // namespace pellora
