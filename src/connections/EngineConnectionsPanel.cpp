/*
 * Drives the Engine connections window, building its list or editor content from the connection
 * store and the host's callbacks, and runs at most one connect or save operation at a time. An
 * operation is named by a fresh UUID in operationID. While it is set, the editing and selection
 * actions return at once and the window's controls are disabled except cancel. Each resume point
 * of the coroutine checks that id, so a stopped operation ends silently. A language change
 * re-renders progress text from the stored feedbackText closure.
 */
#include "connections/EngineConnectionsPanel.h"

#include <algorithm>
#include <utility>

#include "base/Strings.h"
#include "base/Uuid.h"
#include "base/Weak.h"
#include "connections/ConnectionError.h"
#include "connections/EngineOrigin.h"
#include "connections/TransportErrorText.h"
#include "texts/DesktopLanguage.h"
#include "texts/Graphemes.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

std::string connectionText(std::size_t index) { return localizedText(TextTable::connection, index); }
std::string panelText(std::size_t index) { return localizedText(TextTable::connectionPanel, index); }
std::string securityText(std::size_t index) { return localizedText(TextTable::connectionSecurity, index); }
std::string editorText(std::size_t index) { return localizedText(TextTable::connectionEditor, index); }

// The local entry maps to nullopt, so the local row matches a nullopt current connection or
// default.
std::optional<std::string> idOf(const std::optional<EngineConnection>& connection) {
    return connection ? std::optional(connection->id) : std::nullopt;
}

bool isInsecureAddress(std::string_view address) {
    return asciiLowercase(trimmedWhitespace(address)).starts_with("http://");
}

// The host of a canonical origin, without IPv6 brackets.
std::string hostOf(const std::string& origin) {
    std::string_view rest(origin);
    rest.remove_prefix(rest.find("://") + 3);
    if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace

// The panel is shared before it registers itself as the window's delegate and as the language
// observer, because both registrations take the shared pointer.
std::shared_ptr<EngineConnectionsPanel> EngineConnectionsPanel::create(EngineConnectionStore& store,
                                                                       bool includesLocal, Callbacks callbacks,
                                                                       std::shared_ptr<ConnectionWindow> window) {
    std::shared_ptr<EngineConnectionsPanel> panel(
        new EngineConnectionsPanel(store, includesLocal, std::move(callbacks), std::move(window)));
    panel->panel->setDelegate(panel);
    panel->languageObservation_ = NotificationCenter::defaultCenter().observe(
        std::string(kLanguageDidChangeNotification),
        weakClosure(panel, [](EngineConnectionsPanel& self) { self.languageChanged(); }));
    panel->rebuild();
    return panel;
}

EngineConnectionsPanel::EngineConnectionsPanel(EngineConnectionStore& connectionStore, bool local,
                                               Callbacks given, std::shared_ptr<ConnectionWindow> window)
    : store(connectionStore), includesLocal(local), callbacks(std::move(given)), panel(std::move(window)) {}

double EngineConnectionsPanel::listHeight(std::size_t saved) {
    // At most four rows are counted, so the height stops growing past four saved connections. Two
    // saved connections give 2×kRowHeight+52, and ten give 4×kRowHeight+52; the local row is not
    // counted.
    return static_cast<double>(std::min<std::size_t>(saved, 4)) * kRowHeight + 52;
}

double EngineConnectionsPanel::contentHeight(std::size_t saved, bool editor) {
    // The editor has a fixed height; the list view is 96 taller than listHeight for the same
    // count.
    return editor ? 430 : static_cast<double>(std::min<std::size_t>(saved, 4)) * kRowHeight + 148;
}

// --- Content ---------------------------------------------------------------------------------

bool EngineConnectionsPanel::isCurrent(const std::optional<EngineConnection>& entry) const {
    // Without a currentConnection callback, the current entry counts as local, so the local row is
    // marked current.
    auto current = callbacks.currentConnection ? callbacks.currentConnection() : std::nullopt;
    return idOf(entry) == idOf(current);
}

// A missing isInUse callback means no connection is ever in use.
bool EngineConnectionsPanel::inUse(const std::string& id) const { return callbacks.isInUse && callbacks.isInUse(id); }

std::vector<ConnectionRowContent> EngineConnectionsPanel::makeRows() const {
    const auto& state = store.state();
    const auto effectiveDefault = idOf(store.defaultConnection());
    std::vector<std::optional<EngineConnection>> entries;
    if (includesLocal) entries.emplace_back(std::nullopt);
    for (const auto& connection : state.connections) entries.emplace_back(connection);

    std::vector<ConnectionRowContent> rows;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        ConnectionRowContent row;
        // Tags are what makeDefault and selectConnection decode. Tag 0 is the local row, and saved
        // connection i (counted from 0) gets tag i+1 whether or not the local row is shown.
        // Without the local row, the first saved row has index 0 and tag 1.
        row.tag = entry ? static_cast<int>(index + (includesLocal ? 0 : 1)) : 0;
        row.local = !entry;
        row.current = isCurrent(entry);
        row.name = entry ? entry->name : connectionText(1);
        // The local subtitle depends on localRunning, which only show sets.
        row.subtitle = entry ? entry->origin : connectionText(localRunning ? 19 : 20);
        row.toolTip = row.name + "\n" + row.subtitle;
        row.accessibilityLabel =
            row.name + (row.current ? " " + editorText(0) : std::string()) + ", " + row.subtitle;
        // This checks the stored canonical origin as it is, while the editor's warning trims and
        // lowercases the raw text.
        if (entry && entry->origin.starts_with("http://")) {
            row.insecureBadge = securityText(1);
            row.insecureBadgeToolTip = securityText(0);
        }
        if (row.current) row.currentBadge = editorText(0);
        // With no default anywhere, both sides are nullopt, so the local row is shown as the
        // default.
        row.isDefault = idOf(entry) == effectiveDefault;
        row.defaultToolTip = panelText(row.isDefault ? 3 : 4);
        row.defaultAccessibilityLabel = row.name + ": " + row.defaultToolTip;
        if (entry) {
            row.hasActions = true;
            row.actionsAccessibilityLabel = row.name + ": " + editorText(1);
            row.editTitle = editorText(1);
            row.removeTitle = connectionText(6);
            // makeRows disables removal of a connection in use, and removeConnection checks the
            // same thing again.
            row.removeEnabled = !inUse(entry->id);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ConnectionEditorContent EngineConnectionsPanel::makeEditor() const {
    ConnectionEditorContent editor;
    editor.nameCaption = connectionText(3);
    editor.addressCaption = connectionText(4);
    editor.colorCaption = panelText(2);
    editor.name = editing ? editing->name : std::string();
    editor.address = editing ? editing->origin : std::string();
    editor.addressPlaceholder = "https://";
    // An in-use connection being edited keeps its address fixed, and the help text explains why.
    editor.addressEnabled = !(editing && inUse(editing->id));
    editor.help = editor.addressEnabled ? connectionText(9) : panelText(1);
    editor.insecureWarning = securityText(0);
    editor.insecureWarningVisible = isInsecureAddress(editor.address);
    for (std::size_t index = 0; index < kEngineConnectionColors.size(); ++index) {
        editor.colorNames.push_back(panelText(5 + index));
        editor.colorTints.push_back(titlebarTint(kEngineConnectionColors[index]));
    }
    // A saved colour wins; a new connection, or one saved without a colour, takes the store's
    // suggestion.
    auto color = editing && editing->color ? *editing->color : store.suggestColor();
    // The picker index equals the enum value only because kEngineConnectionColors lists the enum
    // in declaration order.
    editor.selectedColor = static_cast<std::size_t>(color);
    editor.focusName = !editing;
    return editor;
}

ConnectionWindowContent EngineConnectionsPanel::makeContent() const {
    ConnectionWindowContent content;
    const auto saved = store.state().connections.size();
    content.contentSize = Size{kWidth, contentHeight(saved, isEditor)};
    content.cancelTitle = connectionText(7);
    if (isEditor) {
        content.title = editing ? editorText(1) : connectionText(2);
        content.editor = makeEditor();
        content.submitTitle = editing ? editorText(2) : connectionText(5);
    } else {
        content.title = connectionText(0);
        content.rows = makeRows();
        content.listHeight = listHeight(saved);
        content.addTitle = connectionText(2);
    }
    return content;
}

// Replaces the whole content, so feedback is cleared and the control list is recomputed. Any error
// must therefore be shown after a rebuild, not before it.
void EngineConnectionsPanel::rebuild() {
    auto content = makeContent();
    panel->setContent(content);
    controls.clear();
    feedbackText = nullptr;
    feedbackStyle_ = FeedbackStyle::secondary;
    panel->setFeedback({}, FeedbackStyle::secondary);
    if (content.editor) {
        controls = {connectionControl::name, connectionControl::address, connectionControl::color,
                    connectionControl::cancel, connectionControl::submit};
        if (!content.editor->addressEnabled) panel->setControlEnabled(connectionControl::address, false);
    } else {
        controls = {connectionControl::add, connectionControl::cancel};
        for (const auto& row : content.rows) {
            // Only rows with actions get an actions control, named by prefix plus tag, so
            // startOperation can disable them.
            if (row.hasActions) controls.push_back(connectionControl::actionsPrefix + std::to_string(row.tag));
        }
    }
}

// feedbackText is cleared, so a language change does not re-render this error; only closure-based
// feedback is re-rendered.
void EngineConnectionsPanel::showError(const std::string& text) {
    feedbackText = nullptr;
    feedbackStyle_ = FeedbackStyle::error;
    panel->setFeedback(text, FeedbackStyle::error);
}

// --- Showing -----------------------------------------------------------------------------------

void EngineConnectionsPanel::show(bool running) {
    // While an operation runs, the window is only brought forward, and its editor and progress
    // state are kept. Otherwise it resets to the list with the given local running state.
    if (!operationID) {
        localRunning = running;
        isEditor = false;
        editing.reset();
        rebuild();
    }
    if (!panel->isVisible()) panel->center();
    panel->makeKeyAndOrderFront();
}

void EngineConnectionsPanel::languageChanged() {
    // A visible idle list is simply rebuilt. The editor and a running operation are relocalized
    // instead, because rebuild would reset the feedback, the control list and the editor's
    // content.
    if (panel->isVisible() && !isEditor && !operationID) {
        rebuild();
        return;
    }
    panel->relocalize(makeContent());
    // Progress text is recomputed in the new language from its closure.
    if (feedbackText) panel->setFeedback(feedbackText(), feedbackStyle_);
}

// --- Simple actions ------------------------------------------------------------------------------

void EngineConnectionsPanel::addConnection() {
    if (operationID) return;
    editing.reset();
    isEditor = true;
    rebuild();
}

void EngineConnectionsPanel::editConnection(int position) {
    const auto& saved = store.state().connections;
    // Positions here are 0-based indices into the saved list, unlike the tags used by makeDefault
    // and selectConnection.
    if (operationID || position < 0 || static_cast<std::size_t>(position) >= saved.size()) return;
    editing = saved[static_cast<std::size_t>(position)];
    isEditor = true;
    rebuild();
}

void EngineConnectionsPanel::removeConnection(int position) {
    const auto& saved = store.state().connections;
    if (operationID || position < 0 || static_cast<std::size_t>(position) >= saved.size()) return;
    const std::string id = saved[static_cast<std::size_t>(position)].id;
    if (inUse(id)) return;
    store.remove(id);
    rebuild();
}

void EngineConnectionsPanel::makeDefault(int tag) {
    if (operationID || tag < 0) return;
    auto& state = store.state();
    // Tag 0 makes the local Engine the default by clearing defaultID; tag n names saved connection
    // n-1.
    if (tag == 0) {
        state.defaultID.reset();
    } else if (static_cast<std::size_t>(tag) <= state.connections.size()) {
        state.defaultID = state.connections[static_cast<std::size_t>(tag) - 1].id;
    } else {
        return;
    }
    // The state was changed in place, so it is persisted here explicitly.
    store.save();
    rebuild();
}

void EngineConnectionsPanel::selectConnection(int tag) {
    if (operationID || tag < 0) return;
    const auto& saved = store.state().connections;
    std::optional<EngineConnection> entry;
    if (tag > 0) {
        if (static_cast<std::size_t>(tag) > saved.size()) return;
        entry = saved[static_cast<std::size_t>(tag) - 1];
    }
    // Choosing the connection already in use just closes the window.
    if (isCurrent(entry)) {
        panel->orderOut();
        return;
    }
    // For the local entry, connection is nullopt, and runOperation then skips verification.
    startOperation(entry, false);
}

void EngineConnectionsPanel::addressDidChange() {
    panel->setInsecureWarningVisible(isInsecureAddress(panel->addressText()));
}

// --- The editor ----------------------------------------------------------------------------------

bool EngineConnectionsPanel::addressChangeRefused(const EngineConnection& connection) const {
    // Refused only when an in-use connection is being edited and its address has changed.
    return editing && editing->origin != connection.origin && inUse(editing->id);
}

void EngineConnectionsPanel::submitEditor() {
    if (operationID || !isEditor) return;
    std::string origin;
    try {
        // normalizeOrigin's ConnectionError already carries its localized description.
        origin = normalizeOrigin(panel->addressText());
    } catch (const ConnectionError& error) {
        showError(error.localizedDescription());
        return;
    }
    // Another saved connection with the same canonical origin is a duplicate. The edited
    // connection itself is excluded, so saving without changing the address passes.
    for (const auto& saved : store.state().connections) {
        if (saved.origin == origin && (!editing || saved.id != editing->id)) {
            showError(editorText(3));
            return;
        }
    }
    EngineConnection connection;
    connection.origin = origin;
    connection.name = firstGraphemes(trimmedWhitespace(panel->nameText()), kNameLimit);
    if (connection.name.empty()) connection.name = hostOf(origin);
    // The id is kept only when the origin is unchanged. A changed address gets a new id, and
    // saveEdited then removes the old entry.
    connection.id = editing && editing->origin == origin ? editing->id : makeUuidString();
    // Checked before verification so no request is made; saveEdited checks again after
    // verification.
    if (addressChangeRefused(connection)) {
        showError(panelText(1));
        return;
    }
    // Clamped so that an out-of-range picker index selects the last colour instead of reading past
    // the table.
    const auto colorIndex = std::min(panel->selectedColor(), kEngineConnectionColors.size() - 1);
    connection.color = kEngineConnectionColors[colorIndex];
    // A new connection is not in save mode; it goes through the connect path instead.
    startOperation(connection, editing.has_value());
}

// --- The operation ----------------------------------------------------------------------------------

void EngineConnectionsPanel::startOperation(std::optional<EngineConnection> connection, bool saveMode) {
    const std::string id = makeUuidString();
    operationID = id;
    cancellable = true;
    enabledAtStart_.clear();
    focusAtStart_ = panel->focusedControl();
    // Only controls enabled right now are remembered, so endOperation never enables one that was
    // already disabled, such as a fixed address field.
    for (const auto& control : controls) {
        if (panel->isControlEnabled(control)) enabledAtStart_.push_back(control);
        panel->setControlEnabled(control, false);
    }
    panel->setControlEnabled(connectionControl::cancel, true);
    const std::optional<std::string> name = connection ? std::optional(connection->name) : std::nullopt;
    // The closure captures the name, not the panel; the local entry uses the local name, looked up
    // in the current language when called.
    feedbackText = [name] { return name.value_or(connectionText(1)) + ": " + connectionText(8); };
    feedbackStyle_ = FeedbackStyle::secondary;
    panel->setFeedback(feedbackText(), FeedbackStyle::secondary);
    // The coroutine holds the panel only weakly, and the task is kept in operation until
    // stopOperation releases it.
    operation = spawn(runOperation(weak_from_this(), id, std::move(connection), saveMode));
}

Task<void> EngineConnectionsPanel::runOperation(std::weak_ptr<EngineConnectionsPanel> weak, std::string id,
                                                std::optional<EngineConnection> connection, bool saveMode) {
    // Yields the panel only while it is alive and this operation is still the current one.
    auto current = [&]() -> std::shared_ptr<EngineConnectionsPanel> {
        auto self = weak.lock();
        return self && self->operationID == id ? self : nullptr;
    };
    std::optional<DesktopHandshake> handshake;
    if (connection) {
        auto self = current();
        if (!self) co_return;
        // The callback is copied and the strong reference dropped before awaiting, so the panel
        // can be destroyed during verification.
        auto verify = self->callbacks.verify;
        self.reset();
        std::optional<std::string> failure;
        try {
            handshake = co_await verify(connection->origin);
        } catch (const std::exception& error) {
            // Any std::exception, from transport or handshake, becomes failure text that names the
            // host.
            failure = connectionFailureText(error, hostOf(connection->origin));
        }
        if (failure) {
            if (auto still = current()) {
                still->showError(*failure);
                still->endOperation(id);
            }
            co_return;
        }
    }
    // In save mode a connection is always present, because submitEditor always passes one.
    if (saveMode) {
        if (auto self = current()) self->saveEdited(*connection);
        co_return;
    }
    if (auto self = current(); self && self->callbacks.shouldConfirm && self->callbacks.shouldConfirm()) {
        AlertSpec sheet{connectionText(12), panelText(0), {connectionText(7), connectionText(14)}, 0};
        std::weak_ptr<ConnectionWindow> window = self->panel;
        self.reset();
        // Response 1 is the second button. The first button gives 0, and so does a window that is
        // already gone or a sheet ended by stopOperation's endSheet(0).
        auto confirmation = awaitCallback<int>([window, sheet](std::function<void(int)> resolve) {
            if (auto shown = window.lock()) shown->beginSheet(sheet, resolve);
            else resolve(0);
        });
        int response = co_await confirmation;
        auto still = current();
        if (!still) co_return;
        if (still->panel->isVisible()) still->panel->makeKeyAndOrderFront();
        if (response != 1) {
            // Nothing happens, so nothing is said to be connecting.
            still->panel->setFeedback({}, FeedbackStyle::secondary);
            still->feedbackText = nullptr;
            still->endOperation(id);
            co_return;
        }
    }
    auto self = current();
    if (!self) co_return;
    // From here on, connecting cannot be cancelled: cancel and window close are refused until
    // endOperation runs.
    self->cancellable = false;
    self->panel->setControlEnabled(connectionControl::cancel, false);
    auto connect = self->callbacks.connectAction;
    self.reset();
    std::optional<bool> switched;
    std::optional<std::string> failure;
    try {
        switched = co_await connect(connection, handshake);
    } catch (const std::exception& error) {
        failure = connectionFailureText(error, connection ? hostOf(connection->origin) : std::string());
    }
    // Only liveness is checked here, since cancel and close are refused once connecting;
    // endOperation below still ignores a different id.
    self = weak.lock();
    if (!self) co_return;
    if (failure) {
        self->showError(*failure);
    } else if (*switched) {
        self->panel->orderOut();
        self->feedbackText = nullptr;
        self->panel->setFeedback({}, FeedbackStyle::secondary);
    } else {
        self->showError(connectionText(15));
    }
    self->endOperation(id);
}

void EngineConnectionsPanel::saveEdited(const EngineConnection& connection) {
    const std::string id = *operationID;
    // The in-use check is repeated, because the connection may have come into use while it was
    // being verified.
    if (addressChangeRefused(connection)) {
        showError(panelText(1));
        endOperation(id);
        return;
    }
    // Read before the upsert and the removal, so the default follows the edit even when the id
    // changes.
    const bool wasDefault = store.state().defaultID == editing->id;
    auto saved = store.upsert(connection);
    // A changed address gave the connection a new id, so the old entry is dropped after the new
    // one is stored.
    if (editing->id != saved.id) store.remove(editing->id);
    if (wasDefault) {
        store.state().defaultID = saved.id;
        store.save();
    }
    if (callbacks.didRename) callbacks.didRename(saved);
    isEditor = false;
    editing.reset();
    endOperation(id);
    rebuild();
}

void EngineConnectionsPanel::endOperation(const std::string& id) {
    // A stale id does nothing, so a finished or replaced operation cannot re-enable controls or
    // move focus.
    if (operationID != id) return;
    operationID.reset();
    for (const auto& control : enabledAtStart_) panel->setControlEnabled(control, true);
    panel->setControlEnabled(connectionControl::cancel, true);
    // The saved focus is taken out as it is restored, so it is applied only once.
    if (auto focus = std::exchange(focusAtStart_, std::nullopt)) panel->focusControl(*focus);
}

// --- Cancel and close ------------------------------------------------------------------------------

// The operation's id goes first, so that whatever the ended sheet or the cancelled task
// resume finds the operation gone and stops silently.
void EngineConnectionsPanel::stopOperation() {
    if (operationID) {
        endOperation(std::string(*operationID));
        feedbackText = nullptr;
        panel->setFeedback({}, FeedbackStyle::secondary);
    }
    // An open confirmation sheet is closed with the cancel response.
    if (panel->hasAttachedSheet()) panel->endSheet(0);
    operation.reset();
}

void EngineConnectionsPanel::cancel() {
    // A connect in progress cannot be cancelled.
    if (operationID && !cancellable) return;
    stopOperation();
    // In the editor, cancel returns to the list instead of closing the window.
    if (isEditor) {
        isEditor = false;
        editing.reset();
        rebuild();
    } else {
        panel->orderOut();
    }
}

bool EngineConnectionsPanel::windowShouldClose() {
    // While connecting, the window refuses to close.
    if (operationID && !cancellable) return false;
    stopOperation();
    return true;
}

}  // namespace pellora
