// Fake application and windows: windows are records; the test decides which one is key,
// visible or miniaturized and drives the delegate callbacks.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "fakes/FakeViews.h"
#include "platform/Alerts.h"
#include "platform/Application.h"

namespace pellora {

class FakeApplication;

// The public fields are state that tests read and set directly. app_ is a reference, so the
// application must outlive every window it creates.
class FakeNativeWindow final : public NativeWindow {
public:
    FakeNativeWindow(FakeApplication& app, WindowOptions options);

    // Stored weakly, so the window never keeps its delegate alive.
    void setDelegate(std::weak_ptr<NativeWindowDelegate> delegate) override { delegate_ = delegate; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setBackgroundColor(Color color) override { background_ = color; }
    Color backgroundColor() const override { return background_; }
    void setTitlebarAppearsTransparent(bool transparent) override { transparent_ = transparent; }
    bool titlebarAppearsTransparent() const override { return transparent_; }
    void setTitlebarAccessory(std::shared_ptr<View> accessory) override { this->accessory = accessory; }
    ContainerView& contentView() override { return *content; }
    Point frameOrigin() const override { return origin_; }
    // Clearing centred lets a test tell a call to center apart from a later explicit move.
    void setFrameOrigin(Point origin) override {
        origin_ = origin;
        centred = false;
    }
    void center() override {
        // Always the same origin, whatever the window's size.
        origin_ = Point{100, 600};
        centred = true;
    }
    void makeKeyAndOrderFrontRegardless() override;
    // A closed window reports invisible even if a test sets `visible` back to true.
    bool isVisible() const override { return visible && !closed; }
    bool isMiniaturized() const override { return miniaturized; }
    bool isKeyWindow() const override;
    // True once FakeAlerts::beginSheet has run on this window at least once.
    bool hasAttachedSheet() const override { return sheetCount > 0; }
    // Compares identity only, so a view nested inside `view` does not count.
    bool firstResponderIsInside(const View& view) const override { return firstResponder == &view; }
    void close() override;

    // Test drivers.
    void becomeKey();
    void miniaturize();
    void deminiaturize();
    std::shared_ptr<NativeWindowDelegate> delegate() const { return delegate_.lock(); }

    WindowOptions options;
    // Each window starts with its own empty content view.
    std::shared_ptr<FakeContainerView> content = std::make_shared<FakeContainerView>();
    std::shared_ptr<View> accessory;
    bool visible = false;
    bool miniaturized = false;
    bool closed = false;
    bool centred = false;
    int orderFrontCount = 0;
    int sheetCount = 0;
    const View* firstResponder = nullptr;

private:
    FakeApplication& app_;
    std::weak_ptr<NativeWindowDelegate> delegate_;
    std::string title_;
    Color background_;
    bool transparent_ = false;
    Point origin_;
};

// Tracks application calls in public counters and derives window lists from the windows it
// created.
class FakeApplication final : public Application {
public:
    void setActivationPolicy(ActivationPolicy policy) override { activationPolicy = policy; }
    void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
    ApplicationDelegate* delegate() const override { return delegate_; }
    void run() override;
    void terminate() override;
    void activate() override { ++activateCount; }
    std::shared_ptr<NativeWindow> createWindow(const WindowOptions& options) override;
    ViewFactory& views() override { return views_; }
    std::vector<std::shared_ptr<NativeWindow>> windows() const override;
    std::vector<std::shared_ptr<NativeWindow>> orderedWindows() const override;
    std::shared_ptr<NativeWindow> keyWindow() const override;
    // The key window doubles as the main window.
    std::shared_ptr<NativeWindow> mainWindow() const override { return keyWindow(); }

    // Bookkeeping the fake windows use.
    void orderFront(FakeNativeWindow* window);
    // Only stores the pointer; keyWindow checks it against the live windows.
    void setKey(FakeNativeWindow* window);
    // Removes the window from the ordering and clears key status if it held it.
    void forget(FakeNativeWindow* window);

    // Every live window created, including closed ones.
    std::vector<std::shared_ptr<FakeNativeWindow>> createdWindows() const;

    // Empty until setActivationPolicy is first called.
    std::optional<ActivationPolicy> activationPolicy;
    int activateCount = 0;
    bool running = false;
    // Counts every terminate call, including refused ones.
    int terminateRequests = 0;
    bool terminated = false;

private:
    FakeViewFactory views_;
    ApplicationDelegate* delegate_ = nullptr;
    // Weak, so a window destroyed by its owner simply disappears from every query.
    std::vector<std::weak_ptr<FakeNativeWindow>> windows_;
    // Used only for pointer comparison and never dereferenced.
    std::vector<FakeNativeWindow*> order_;  // front first
    FakeNativeWindow* key_ = nullptr;
};

// Records each alert, sheet or modal, and leaves answering it to the test.
class FakeAlerts final : public Alerts {
public:
    struct Shown {
        NativeWindow* window;  // null for modal alerts
        AlertSpec alert;
        std::function<void(int)> completion;
        // Set when the alert was closed without an answer (modal alerts only).
        std::shared_ptr<bool> closed = std::make_shared<bool>(false);
        // Set instead of `completion` for beginModalWithAnswer.
        std::function<void(AlertAnswer)> answerCompletion;
        // Counts bringToFront calls on this alert's handle.
        int broughtToFront = 0;
    };
    // Increments sheetCount when `window` is a FakeNativeWindow.
    std::shared_ptr<ModalAlert> beginSheet(NativeWindow& window, const AlertSpec& alert,
                                           std::function<void(int)> completion) override;
    std::shared_ptr<ModalAlert> beginModal(const AlertSpec& alert, std::function<void(int)> completion) override;
    // Stores only answerCompletion; `completion` stays empty.
    std::shared_ptr<ModalAlert> beginModalWithAnswer(const AlertSpec& alert,
                                                     std::function<void(AlertAnswer)> completion) override;
    // Answers the last alert shown with `button`; `checked` is its checkbox's state then
    // (the state it opened with when absent).
    void answer(int button, std::optional<bool> checked = std::nullopt);
    // Dismisses the last alert shown (Escape): it answers what the alert says a dismissal
    // answers.
    void dismiss();
    // Answers the alert shown `index`th (counting from 0), once.
    void answerAt(std::size_t index, int button, std::optional<bool> checked = std::nullopt);

    // Entries are appended, and the ones shown here are never removed, which keeps each handle's
    // index valid.
    std::vector<Shown> shown;
};

}  // namespace pellora
