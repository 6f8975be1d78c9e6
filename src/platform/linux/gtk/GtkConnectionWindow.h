// The connections panel's window in GTK: a titled, closable, fixed-size window whose
// content is rebuilt from the panel's description (a list box of Engines in a scrolled
// window, or the editor's entries and swatch combo box) with a feedback line and a bottom
// row of buttons. Every control carries its accessibility identifier for AT-SPI. A list
// row reached with the arrow keys is activated with Enter or Space like a click on it.
// Closing only hides it. Main thread only; owned by the panel.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ConnectionWindow.h"

namespace pellora {

class GtkConnectionWindow final : public ConnectionWindow {
public:
    GtkConnectionWindow();
    ~GtkConnectionWindow() override;
    GtkConnectionWindow(const GtkConnectionWindow&) = delete;
    GtkConnectionWindow& operator=(const GtkConnectionWindow&) = delete;

    void setDelegate(std::weak_ptr<ConnectionWindowDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setContent(const ConnectionWindowContent& content) override;
    void relocalize(const ConnectionWindowContent& content) override;
    void setFeedback(const std::string& text, FeedbackStyle style) override;
    void setInsecureWarningVisible(bool visible) override;
    std::string nameText() const override;
    std::string addressText() const override;
    std::size_t selectedColor() const override;
    void setControlEnabled(const std::string& identifier, bool enabled) override;
    bool isControlEnabled(const std::string& identifier) const override;
    std::optional<std::string> focusedControl() const override;
    void focusControl(const std::string& identifier) override;
    bool isVisible() const override;
    void center() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void beginSheet(const AlertSpec& alert, std::function<void(int)> completion) override;
    bool hasAttachedSheet() const override { return sheet_ != nullptr; }
    void endSheet(int response) override;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }

private:
    // The labels a language change rewrites in place.
    struct EditorWidgets {
        GtkWidget* nameCaption = nullptr;
        GtkWidget* addressCaption = nullptr;
        GtkWidget* colorCaption = nullptr;
        GtkWidget* help = nullptr;
        GtkWidget* warning = nullptr;
        GtkWidget* nameEntry = nullptr;
        GtkWidget* addressEntry = nullptr;
        GtkWidget* colorCombo = nullptr;
        GtkListStore* colors = nullptr;
    };

    void buildList(const ConnectionWindowContent& content);
    void buildEditor(const ConnectionEditorContent& editor);
    void buildButtons(const ConnectionWindowContent& content);
    GtkWidget* makeRow(const ConnectionRowContent& row);
    GtkWidget* makeActionsMenu(const ConnectionRowContent& row);
    GtkWidget* makeButton(const std::string& title, const char* identifier, void (*action)(GtkButton*, gpointer));
    void identify(GtkWidget* widget, const std::string& identifier);
    void sizeTo(const ConnectionWindowContent& content);
    ConnectionWindowDelegate* delegate() const;

    static void rowClicked(GtkButton* button, gpointer self);
    static void rowActivated(GtkListBox* list, GtkListBoxRow* row, gpointer self);
    static void defaultClicked(GtkButton* button, gpointer self);
    static void editActivated(GtkMenuItem* item, gpointer self);
    static void removeActivated(GtkMenuItem* item, gpointer self);
    static void addClicked(GtkButton* button, gpointer self);
    static void cancelClicked(GtkButton* button, gpointer self);
    static void submitClicked(GtkButton* button, gpointer self);
    static void addressChanged(GtkEditable* editable, gpointer self);
    static gboolean deleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean keyPressed(GtkWidget* widget, GdkEventKey* event, gpointer self);

    GtkWidget* window_ = nullptr;
    GtkWidget* stack_ = nullptr;     // the vertical content box, rebuilt
    GtkWidget* feedback_ = nullptr;  // kept across rebuilds of the rest
    GtkWidget* addButton_ = nullptr;
    GtkWidget* cancelButton_ = nullptr;
    GtkWidget* submitButton_ = nullptr;
    std::optional<EditorWidgets> editor_;
    std::optional<ConnectionWindowContent> content_;
    std::map<std::string, GtkWidget*> controls_;
    // Every widget of the content that carries an identifier (controls, rows, labels).
    std::map<std::string, GtkWidget*> identified_;
    GtkWidget* sheet_ = nullptr;
    std::weak_ptr<ConnectionWindowDelegate> delegate_;
};

}  // namespace pellora
