// The connections panel: lists the local Engine and the saved remote Engines, lets the
// user pick the Engine of one window, mark the default, and add, edit or remove remote
// Engines. It verifies addresses and keeps the store; the switch itself is its owner's
// (connectAction). At most one operation (verify, confirm, connect or save) runs at a
// time; its id guards every continuation, so results of a cancelled one are dropped.
//
// Main thread only. Created once, on first use, by the shell controller and kept for the
// process lifetime; delegate of its window. Callbacks hold their owner weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/Task.h"
#include "connections/DesktopHandshake.h"
#include "connections/EngineConnection.h"
#include "connections/EngineConnectionStore.h"
#include "platform/ConnectionWindow.h"

namespace pellora {

class EngineConnectionsPanel final : public std::enable_shared_from_this<EngineConnectionsPanel>,
                                     public ConnectionWindowDelegate {
public:
    struct Callbacks {
        // Switches the panel's window to the connection (absent = the local Engine); true
        // on success; may fail.
        std::function<Task<bool>(std::optional<EngineConnection>, std::optional<DesktopHandshake>)> connectAction;
        std::function<Task<DesktopHandshake>(std::string origin)> verify;
        std::function<bool()> shouldConfirm;
        std::function<std::optional<EngineConnection>()> currentConnection;
        std::function<bool(const std::string& id)> isInUse;
        std::function<void(const EngineConnection&)> didRename;
    };

    static constexpr double kWidth = 460;
    static constexpr double kRowHeight = 58;
    static constexpr std::size_t kNameLimit = 100;

    static std::shared_ptr<EngineConnectionsPanel> create(EngineConnectionStore& store, bool includesLocal,
                                                          Callbacks callbacks,
                                                          std::shared_ptr<ConnectionWindow> window);

    // Shows the list afresh (unless an operation runs) and brings the window forward.
    void show(bool localRunning);
    // No operation runs and the editor is not shown.
    bool isIdle() const { return !operationID && !isEditor; }
    void languageChanged();

    // --- ConnectionWindowDelegate ---------------------------------------------------------
    void selectConnection(int tag) override;
    void makeDefault(int tag) override;
    void addConnection() override;
    void editConnection(int position) override;
    void removeConnection(int position) override;
    void submitEditor() override;
    void cancel() override;
    void addressDidChange() override;
    bool windowShouldClose() override;

    // --- Fields ---------------------------------------------------------------------------
    EngineConnectionStore& store;
    const bool includesLocal;
    const Callbacks callbacks;
    std::shared_ptr<ConnectionWindow> panel;
    std::optional<EngineConnection> editing;
    bool isEditor = false;
    bool localRunning = false;
    ScopedTask operation;
    std::optional<std::string> operationID;
    bool cancellable = false;
    // Identifiers of the controls disabled while an operation runs.
    std::vector<std::string> controls;
    std::function<std::string()> feedbackText;

    // Heights of the list and of the window's content for `saved` connections.
    static double listHeight(std::size_t saved);
    static double contentHeight(std::size_t saved, bool editor);

private:
    EngineConnectionsPanel(EngineConnectionStore& store, bool includesLocal, Callbacks callbacks,
                           std::shared_ptr<ConnectionWindow> window);

    ConnectionWindowContent makeContent() const;
    std::vector<ConnectionRowContent> makeRows() const;
    ConnectionEditorContent makeEditor() const;
    void rebuild();
    void showError(const std::string& text);
    bool isCurrent(const std::optional<EngineConnection>& entry) const;
    bool inUse(const std::string& id) const;
    bool addressChangeRefused(const EngineConnection& connection) const;
    void startOperation(std::optional<EngineConnection> connection, bool saveMode);
    void saveEdited(const EngineConnection& connection);
    void endOperation(const std::string& id);
    void stopOperation();
    static Task<void> runOperation(std::weak_ptr<EngineConnectionsPanel> weak, std::string id,
                                   std::optional<EngineConnection> connection, bool saveMode);

    std::vector<std::string> enabledAtStart_;
    // Where the keyboard focus was when the operation began: disabling the controls takes
    // it away, and it goes back when they are enabled again.
    std::optional<std::string> focusAtStart_;
    FeedbackStyle feedbackStyle_ = FeedbackStyle::secondary;
    NotificationCenter::Observation languageObservation_;
};

}  // namespace pellora
