/*
 * Turns an AlertSpec into a GtkMessageDialog, shows it, and routes the user's choice to a
 * completion at most once. makeDialog builds the widgets; present wraps the dialog in a
 * ShownDialog shared by the returned GtkModalAlert handle and by the "response" and "destroy"
 * handlers. The ShownDialog's open flag is that shared state: once an answer, close() or an
 * outside destroy clears it, later responses, close() and bringToFront() do nothing.
 */
#include "platform/linux/gtk/GtkAlerts.h"

#include "platform/linux/gtk/GtkNativeWindow.h"

namespace pellora {

namespace {

// Any style other than informational or critical gets the warning icon.
GtkMessageType messageTypeOf(AlertStyle style) {
    switch (style) {
    case AlertStyle::informational: return GTK_MESSAGE_INFO;
    case AlertStyle::critical: return GTK_MESSAGE_ERROR;
    default: return GTK_MESSAGE_WARNING;
    }
}

// An alert without buttons gets one "OK", so index 0 always exists; makeDialog and buttonIndex
// both use this, so their counts agree.
std::vector<std::string> buttonsOf(const AlertSpec& alert) {
    return alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
}

void setAccessibleId(GtkWidget* widget, const std::string& id) {
    // An empty id leaves the widget's accessible id as GTK set it.
    if (!id.empty()) atk_object_set_accessible_id(gtk_widget_get_accessible(widget), id.c_str());
}

// The checkbox goes into the message area, below the texts.
void addCheckbox(GtkWidget* dialog, const AlertCheckbox& checkbox) {
    GtkWidget* check = gtk_check_button_new_with_label(checkbox.title.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), checkbox.checked);
    atk_object_set_name(gtk_widget_get_accessible(check), checkbox.title.c_str());
    setAccessibleId(check, checkbox.accessibilityId);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), check, FALSE, FALSE, 0);
    // Stored on the dialog so checkboxState can find it later; a dialog without a checkbox has no
    // such data.
    g_object_set_data(G_OBJECT(dialog), "pellora-alert-checkbox", check);
}

bool checkboxState(GtkWidget* dialog) {
    auto* check = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(dialog), "pellora-alert-checkbox"));
    // No checkbox reads as unchecked.
    return check && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
}

}  // namespace

GtkWidget* GtkAlerts::makeDialog(GtkWindow* parent, const AlertSpec& alert) {
    // GTK_BUTTONS_NONE because the buttons are added below; the "%s" format keeps any '%' in the
    // message literal.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               messageTypeOf(alert.style), GTK_BUTTONS_NONE, "%s",
                                               alert.messageText.c_str());
    if (!alert.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText.c_str());
    }
    const auto buttons = buttonsOf(alert);
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        // Each button's response id is its index, so buttons {"Save", "Cancel"} answer 0 and 1 and
        // buttonIndex maps them straight back.
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[index].c_str(), static_cast<int>(index));
        atk_object_set_name(gtk_widget_get_accessible(button), buttons[index].c_str());
        if (index < alert.buttonAccessibilityIds.size()) setAccessibleId(button, alert.buttonAccessibilityIds[index]);
    }
    if (alert.checkbox) addCheckbox(dialog, *alert.checkbox);
    // Enter activates the first button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    atk_object_set_name(gtk_widget_get_accessible(dialog), alert.messageText.c_str());
    return dialog;
}

int GtkAlerts::buttonIndex(int response, const AlertSpec& alert) {
    const int count = static_cast<int>(buttonsOf(alert).size());
    // Buttons answer their own index; every other response (Escape and the close button
    // give GTK_RESPONSE_DELETE_EVENT, a destroyed dialog GTK_RESPONSE_NONE) is a dismissal.
    return response >= 0 && response < count ? response : alert.dismissalAnswer();
}

namespace {

// A dialog on screen: answers its completion once, unless closed first.
struct ShownDialog {
    AlertSpec alert;
    std::function<void(AlertAnswer)> completion;
    GtkWidget* dialog = nullptr;
    bool open = true;

    // Dropping the completion first means a close() never answers; destroying the dialog also
    // fires its "destroy" handler, which clears open again.
    void finish() {
        open = false;
        completion = nullptr;
        gtk_widget_destroy(dialog);
    }
};

// The chosen button's answer, then the dialog goes.
void answerWith(ShownDialog& shown, int button) {
    if (!shown.open) return;
    // The completion is moved out and the checkbox read before finish(), which destroys the dialog
    // and the checkbox with it; the completion runs only after the dialog is gone.
    auto completion = std::move(shown.completion);
    const AlertAnswer answer{button, checkboxState(shown.dialog)};
    shown.finish();
    if (completion) completion(answer);
}

class GtkModalAlert final : public ModalAlert {
public:
    explicit GtkModalAlert(std::shared_ptr<ShownDialog> shown) : shown_(std::move(shown)) {}
    void close() override {
        // Closing without an answer: the completion is dropped, never called.
        if (shown_->open) shown_->finish();
    }
    void respond(int button) override { answerWith(*shown_, button); }
    void bringToFront() override {
        if (shown_->open) gtk_window_present(GTK_WINDOW(shown_->dialog));
    }

private:
    std::shared_ptr<ShownDialog> shown_;
};

std::function<void(AlertAnswer)> buttonOnly(std::function<void(int)> completion) {
    // An empty completion stays empty, so answerWith calls nothing.
    if (!completion) return nullptr;
    return [completion = std::move(completion)](AlertAnswer answer) { completion(answer.button); };
}

std::shared_ptr<ShownDialog> present(GtkWidget* dialog, const AlertSpec& alert,
                                     std::function<void(AlertAnswer)> completion) {
    // Shared by the handle and by both signal closures, so it outlives whichever of them goes
    // first.
    auto shown = std::make_shared<ShownDialog>(ShownDialog{alert, std::move(completion), dialog});
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog*, int response, std::shared_ptr<ShownDialog>* data) {
            // The copy keeps the ShownDialog alive after the closure's own shared_ptr is deleted.
            auto shown = *data;  // finish() destroys the dialog and with it this closure
            answerWith(*shown, GtkAlerts::buttonIndex(response, shown->alert));
        }),
        new std::shared_ptr<ShownDialog>(shown),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ShownDialog>*>(data); }, GConnectFlags(0));
    // Destroyed from outside (the application terminating): there is nothing left to close.
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(+[](GtkWidget*, std::shared_ptr<ShownDialog>* data) { (*data)->open = false; }),
        new std::shared_ptr<ShownDialog>(shown),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ShownDialog>*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
    return shown;
}

}  // namespace

std::shared_ptr<ModalAlert> GtkAlerts::beginSheet(NativeWindow& window, const AlertSpec& alert,
                                              std::function<void(int)> completion) {
    auto shown = present(makeDialog(GtkNativeWindow::of(window).gtkWindow(), alert), alert,
                         buttonOnly(std::move(completion)));
    return std::make_shared<GtkModalAlert>(std::move(shown));
}

std::shared_ptr<ModalAlert> GtkAlerts::beginModal(const AlertSpec& alert, std::function<void(int)> completion) {
    return beginModalWithAnswer(alert, buttonOnly(std::move(completion)));
}

std::shared_ptr<ModalAlert> GtkAlerts::beginModalWithAnswer(const AlertSpec& alert,
                                                            std::function<void(AlertAnswer)> completion) {
    GtkWidget* dialog = makeDialog(nullptr, alert);
    // With no parent the dialog is kept above other windows and centred on the screen instead.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    auto shown = present(dialog, alert, std::move(completion));
    // Raised after it is shown, so it comes to the front at once.
    gtk_window_present(GTK_WINDOW(dialog));
    return std::make_shared<GtkModalAlert>(std::move(shown));
}

}  // namespace pellora
