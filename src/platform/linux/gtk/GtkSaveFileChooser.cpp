/*
 * Shows a native save dialog for a suggested file name, starting in the user's downloads folder
 * when one is known and asking before overwriting. It returns at once; the chosen path, or none,
 * reaches the completion when the dialog answers.
 */
#include "platform/linux/gtk/GtkSaveFileChooser.h"

#include <gtk/gtk.h>

#include <memory>

namespace pellora {

namespace {

struct OpenDialog {
    GtkFileChooserNative* dialog;
    SaveFileChooser::Completion completion;
};

void answered(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership of the heap box made by chooseSavePath; the path stays empty on cancel or
    // when no file name comes back.
    std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = chosen;
            g_free(chosen);
        }
    }
    // The dialog reference is dropped before the completion runs.
    g_object_unref(open->dialog);
    open->completion(std::move(path));
}

}  // namespace

void GtkSaveFileChooser::chooseSavePath(const std::string& suggestedName, Completion completion) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        gtk_file_chooser_set_current_folder(chooser, downloads);
    gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    // The box lives until answered frees it, holding the dialog and the completion.
    auto* open = new OpenDialog{dialog, std::move(completion)};
    g_signal_connect(dialog, "response", G_CALLBACK(answered), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace pellora
