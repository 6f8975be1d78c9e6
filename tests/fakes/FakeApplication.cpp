/*
 * Implements the fake windows, the fake application and a fake alert recorder. Each window holds a
 * reference to the application and reports ordering, key status and closing back to it through
 * orderFront, setKey and forget. The application holds only weak pointers to the windows it
 * created, plus raw pointers for front-to-back order and the key window. Its query methods
 * therefore match those raw pointers against the windows still alive. Each alert is appended to
 * `shown`, and the returned ModalAlert refers to its entry by index; tests answer alerts through
 * answer, answerAt or dismiss.
 */
#include "fakes/FakeApplication.h"

#include <algorithm>
#include <utility>

namespace pellora {

// title_ and background_ read `this->options` and not the moved-from parameter; this works because
// `options` is declared before them and so is initialised first.
FakeNativeWindow::FakeNativeWindow(FakeApplication& app, WindowOptions options)
    : options(std::move(options)), app_(app), title_(this->options.title),
      background_(this->options.background) {}

// The window goes to the front of the application's order before it becomes key, so
// windowDidBecomeKey already sees it visible and frontmost.
void FakeNativeWindow::makeKeyAndOrderFrontRegardless() {
    visible = true;
    ++orderFrontCount;
    app_.orderFront(this);
    becomeKey();
}

// Key status lives in the application. A closed window is never key, because forget clears key_
// and keyWindow skips closed windows.
bool FakeNativeWindow::isKeyWindow() const { return app_.keyWindow().get() == this; }

void FakeNativeWindow::becomeKey() {
    app_.setKey(this);
    // The delegate is held weakly; if it has expired, the callback is skipped.
    if (auto d = delegate()) d->windowDidBecomeKey();
}

void FakeNativeWindow::miniaturize() {
    miniaturized = true;
    if (auto d = delegate()) d->windowDidMiniaturize();
}

void FakeNativeWindow::deminiaturize() {
    miniaturized = false;
    if (auto d = delegate()) d->windowDidDeminiaturize();
}

// A second close returns early, so windowWillClose fires once. The delegate is told before the
// flags change, so it still sees an open window; forget then drops the window from the ordering
// and from key status.
void FakeNativeWindow::close() {
    if (closed) return;
    if (auto d = delegate()) d->windowWillClose();
    closed = true;
    visible = false;
    app_.forget(this);
}

void FakeApplication::run() { running = true; }

// Every call counts as a request, even with no delegate, and without a delegate nothing ends. Only
// a terminateNow reply runs applicationWillTerminate and stops the app; any other reply leaves
// `running` as it was.
void FakeApplication::terminate() {
    ++terminateRequests;
    if (!delegate_) return;
    if (delegate_->applicationShouldTerminate() == TerminateReply::terminateNow) {
        delegate_->applicationWillTerminate();
        terminated = true;
        running = false;
    }
}

// The caller's pointer is what keeps the window alive; windows_ holds only a weak pointer to it.
std::shared_ptr<NativeWindow> FakeApplication::createWindow(const WindowOptions& options) {
    auto window = std::make_shared<FakeNativeWindow>(*this, options);
    windows_.push_back(window);
    return window;
}

// Windows that have been destroyed are dropped here, but closed windows are still returned.
std::vector<std::shared_ptr<FakeNativeWindow>> FakeApplication::createdWindows() const {
    std::vector<std::shared_ptr<FakeNativeWindow>> out;
    for (const auto& weak : windows_)
        if (auto window = weak.lock()) out.push_back(window);
    return out;
}

std::vector<std::shared_ptr<NativeWindow>> FakeApplication::windows() const {
    std::vector<std::shared_ptr<NativeWindow>> out;
    for (const auto& window : createdWindows())
        if (!window->closed) out.push_back(window);
    return out;
}

// Walks order_ front first and keeps only visible, live windows. For example, with order {B, A}
// and A hidden, the result is {B}.
std::vector<std::shared_ptr<NativeWindow>> FakeApplication::orderedWindows() const {
    std::vector<std::shared_ptr<NativeWindow>> out;
    for (auto* raw : order_) {
        for (const auto& window : createdWindows())
            if (window.get() == raw && window->isVisible()) out.push_back(window);
    }
    return out;
}

// key_ is compared with the live windows, never dereferenced, so a destroyed key window yields
// nullptr.
std::shared_ptr<NativeWindow> FakeApplication::keyWindow() const {
    for (const auto& window : createdWindows())
        if (window.get() == key_ && !window->closed) return window;
    return nullptr;
}

// Erasing first keeps each window in order_ at most once: with {A, B}, orderFront(B) gives {B, A}.
void FakeApplication::orderFront(FakeNativeWindow* window) {
    std::erase(order_, window);
    order_.insert(order_.begin(), window);
}

void FakeApplication::setKey(FakeNativeWindow* window) { key_ = window; }

void FakeApplication::forget(FakeNativeWindow* window) {
    std::erase(order_, window);
    if (key_ == window) key_ = nullptr;
}

namespace {

// Refers to its alert by index because `shown` may reallocate when later alerts are pushed.
class FakeModalAlert final : public ModalAlert {
public:
    FakeModalAlert(FakeAlerts& alerts, std::size_t index) : alerts_(alerts), index_(index) {}
    // Setting the shared flag makes a later answerAt drop both completions without calling either.
    void close() override { *alerts_.shown[index_].closed = true; }
    void respond(int button) override { alerts_.answerAt(index_, button); }
    void bringToFront() override { ++alerts_.shown[index_].broughtToFront; }

private:
    FakeAlerts& alerts_;
    std::size_t index_;
};

}  // namespace

std::shared_ptr<ModalAlert> FakeAlerts::beginSheet(NativeWindow& window, const AlertSpec& alert,
                                                   std::function<void(int)> completion) {
    if (auto* fake = dynamic_cast<FakeNativeWindow*>(&window)) ++fake->sheetCount;
    shown.push_back(Shown{&window, alert, std::move(completion)});
    return std::make_shared<FakeModalAlert>(*this, shown.size() - 1);
}

std::shared_ptr<ModalAlert> FakeAlerts::beginModal(const AlertSpec& alert, std::function<void(int)> completion) {
    shown.push_back(Shown{nullptr, alert, std::move(completion)});
    return std::make_shared<FakeModalAlert>(*this, shown.size() - 1);
}

std::shared_ptr<ModalAlert> FakeAlerts::beginModalWithAnswer(const AlertSpec& alert,
                                                             std::function<void(AlertAnswer)> completion) {
    shown.push_back(Shown{nullptr, alert, nullptr});
    shown.back().answerCompletion = std::move(completion);
    return std::make_shared<FakeModalAlert>(*this, shown.size() - 1);
}

void FakeAlerts::answer(int button, std::optional<bool> checked) { answerAt(shown.size() - 1, button, checked); }

// Both completions are taken out before the closed check, so each alert is answered at most once,
// and a closed alert loses them unanswered. The checkbox state is read before any completion runs.
// Example: a checkbox that opened checked, answered with answer(2) and no `checked` value, gives
// AlertAnswer{2, true}.
void FakeAlerts::answerAt(std::size_t index, int button, std::optional<bool> checked) {
    auto& alert = shown[index];
    auto completion = std::exchange(alert.completion, nullptr);
    auto answerCompletion = std::exchange(alert.answerCompletion, nullptr);
    if (*alert.closed) return;
    const bool initial = alert.alert.checkbox && alert.alert.checkbox->checked;
    // Either completion may show the next alert, which moves `alert`.
    if (completion) completion(button);
    if (answerCompletion) answerCompletion(AlertAnswer{button, checked.value_or(initial)});
}

// Answers the newest alert with whatever its own spec gives as the dismissal button.
void FakeAlerts::dismiss() { answer(shown.back().alert.dismissalAnswer()); }

}  // namespace pellora
