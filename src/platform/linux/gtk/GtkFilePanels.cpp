/*
 * Shows save and open dialogs as GtkFileChooserNative and routes both answers through one helper,
 * present, which holds the completion on the heap, connects a response handler and shows the
 * dialog modal. The handler turns an accepted response into local paths, treats a cancelled or
 * empty choice as nullopt, drops the dialog's reference and calls the completion at most once. The
 * save panel reduces the list to its first path; the open panel passes the list through.
 */
#include "platform/linux/gtk/GtkFilePanels.h"

#include <gtk/gtk.h>

#include "platform/linux/gtk/GtkNativeWindow.h"

namespace pellora {

namespace {

using Paths = std::optional<std::vector<std::string>>;

// Files with no local path make g_file_get_path return null and are skipped, so the result can be
// shorter than the selection; the list and each GFile are freed here.
std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        if (char* path = g_file_get_path(G_FILE(item->data))) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

// Shows `dialog` and hands its answer to `completion` once; the dialog goes afterwards.
void present(GtkFileChooserNative* dialog, std::function<void(Paths)> completion) {
    // The completion is the signal's data and is deleted by the destroy notify when the handler's
    // closure goes, at the latest with the dialog.
    auto* held = new std::function<void(Paths)>(std::move(completion));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* shown, int response, std::function<void(Paths)>* answer) {
            Paths paths;
            if (response == GTK_RESPONSE_ACCEPT) paths = chosenPaths(GTK_FILE_CHOOSER(shown));
            if (paths && paths->empty()) paths.reset();
            // Moved out and cleared first so a repeated response finds nothing to call; the unref
            // below may finalize the dialog and delete the holder, which is why the callable is
            // kept in a local.
            auto finish = std::move(*answer);
            *answer = nullptr;
            g_object_unref(shown);  // the reference taken below; the dialog may go now
            if (finish) finish(std::move(paths));
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<std::function<void(Paths)>*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void GtkFilePanels::runSavePanel(NativeWindow* parent, const std::string& proposedName,
                                 std::function<void(std::optional<std::string> path)> completion) {
    GtkWindow* transientFor = parent ? GtkNativeWindow::of(*parent).gtkWindow() : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, transientFor, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The dialog asks before replacing an existing file and allows creating folders; it starts in
    // the Downloads directory only when that is set and exists.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        if (g_file_test(downloads, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, downloads);
    }
    gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
    present(dialog, [completion = std::move(completion)](Paths paths) {
        // present has already turned an empty list into nullopt, so front() always has an element
        // here.
        completion(paths ? std::optional<std::string>(paths->front()) : std::nullopt);
    });
}

void GtkFilePanels::runOpenPanel(const OpenPanelRequest& request,
                                 std::function<void(std::optional<std::vector<std::string>> paths)> completion) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, nullptr,
        request.directories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // Multiple selection applies to files only; a folder request always picks one folder.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), !request.directories && request.multiple);
    // The person's home rather than the recently used files, which never list a folder.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    present(dialog, std::move(completion));
}

}  // namespace pellora
