/*
 * Shows the GTK print dialog for a web view and prints with the chosen settings when the user
 * confirms. The dialog reaches the view only through a heap GWeakRef, so a view destroyed while
 * the dialog is open is not printed; that reference is freed with the signal connection. The
 * dialog is destroyed after any response.
 */
#include "platform/linux/webkit/WebKitPrintDialog.h"

#include <gtk/gtkunixprint.h>

namespace pellora {

namespace {

void releaseViewReference(gpointer data, GClosure*) {
    auto* reference = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(reference);
    delete reference;
}

// The operation prints on after this returns; it goes when it has finished or failed
// ("finished" follows "failed").
void printWith(WebKitWebView* webView, GtkPrintUnixDialog* dialog) {
    WebKitPrintOperation* operation = webkit_print_operation_new(webView);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
    webkit_print_operation_set_print_settings(operation, settings);
    // gtk_print_unix_dialog_get_settings returns a new reference, which is dropped once the
    // operation has the settings.
    g_object_unref(settings);
    webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(dialog));
    // The finished handler drops the only reference made above, so the operation lives until
    // printing ends.
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* self, gpointer) {
                         g_object_unref(self);
                     }),
                     nullptr);
    webkit_print_operation_print(operation);
}

void onResponse(GtkDialog* dialog, int response, gpointer data) {
    if (response == GTK_RESPONSE_OK) {
        // Yields a strong reference, or null once the view is gone; released right after printing
        // starts.
        if (gpointer webView = g_weak_ref_get(static_cast<GWeakRef*>(data))) {
            printWith(WEBKIT_WEB_VIEW(webView), GTK_PRINT_UNIX_DIALOG(dialog));
            g_object_unref(webView);
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void WebKitPrintDialog::show(WebKitWebView* webView) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webView));
    // gtk_widget_get_toplevel returns the widget itself when it is not in a window, so it is used
    // as the parent only if it really is a toplevel.
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
    gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), TRUE);
    auto* view = new GWeakRef;
    g_weak_ref_init(view, webView);
    // releaseViewReference runs when the handler is disconnected, which happens when the dialog is
    // destroyed.
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), view, releaseViewReference, GConnectFlags{});
    gtk_widget_show(dialog);
}

}  // namespace pellora
