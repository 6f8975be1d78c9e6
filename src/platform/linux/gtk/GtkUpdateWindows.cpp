/*
 * Shows the updater's pages in a single toplevel window that is rebuilt for each page. Each show…
 * method describes a Page (title, message, release notes, progress kind, buttons, close answer),
 * and show() closes the previous window, stores the Page in page_ and builds widgets from it.
 * Button clicks and the window's close button both go through press(), which copies the button,
 * closes the window if the button says so and runs its action. Download byte counts live in
 * expected_ and received_ and are drawn by updateFraction while a fraction page is shown.
 */
#include "platform/linux/gtk/GtkUpdateWindows.h"

#include <utility>

#include "platform/ReleaseNotesText.h"

namespace pellora {

namespace {

// An empty name or id leaves that accessible property as it was.
void setAccessible(GtkWidget* widget, const std::string& name, const std::string& id) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (!name.empty()) atk_object_set_name(accessible, name.c_str());
    if (!id.empty()) atk_object_set_accessible_id(accessible, id.c_str());
}

// Bold text goes through escaped markup, so characters such as "<" in the title show literally;
// only non-bold labels can be selected and copied.
GtkWidget* makeLabel(const std::string& text, const std::string& id, bool bold) {
    GtkWidget* label = gtk_label_new(nullptr);
    if (bold) {
        char* markup = g_markup_printf_escaped("<b>%s</b>", text.c_str());
        gtk_label_set_markup(GTK_LABEL(label), markup);
        g_free(markup);
    } else {
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
    }
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Wraps long messages at about 60 characters rather than stretching the window.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_selectable(GTK_LABEL(label), !bold);
    setAccessible(label, text, id);
    return label;
}

// A read-only, word-wrapped text view inside a scroller that scrolls only vertically, at least 180
// pixels high and taking any extra height the window gets.
GtkWidget* makeReleaseNotes(const std::string& text) {
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 8);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
    setAccessible(view, "Release notes", "update.releaseNotes");
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_widget_set_size_request(scroller, -1, 180);
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    return scroller;
}

// Decimal megabytes with one decimal place: 1,500,000 bytes gives "1.5 MB", and 0 gives "0.0 MB".
std::string bytes(std::uint64_t count) {
    char text[32];
    g_snprintf(text, sizeof text, "%.1f MB", static_cast<double>(count) / 1e6);
    return text;
}

}  // namespace

GtkUpdateWindows::GtkUpdateWindows(std::string applicationName, std::string bundleVersion,
                                   std::shared_ptr<UpdaterVersionDisplaying> versionDisplay)
    : applicationName_(std::move(applicationName)),
      bundleVersion_(std::move(bundleVersion)),
      versionDisplay_(std::move(versionDisplay)) {}

GtkUpdateWindows::~GtkUpdateWindows() { close(); }

void GtkUpdateWindows::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    // closeAnswer 0 makes the window's close button act like Cancel.
    show({.title = "Checking for updates\u2026",
          .progress = Progress::pulsing,
          .buttons = {{"Cancel", "update.progress.cancel", std::move(cancellation)}},
          .closeAnswer = 0});
}

void GtkUpdateWindows::showUpdateFound(const UpdateItem& item, Stage, Reply reply) {
    std::string current = bundleVersion_;
    const auto offered = versionDisplay_->formatUpdateVersion(item.displayVersion, current);
    // Makes one button action per choice, each holding its own copy of the reply.
    auto answer = [reply](Choice choice) { return [reply, choice] { reply(choice); }; };
    // closeAnswer 1 makes closing the window mean "Remind Me Later". Install keeps the window open
    // (closes is false), so whatever page the reply leads to replaces it without a gap.
    show({.title = "A new version of " + applicationName_ + " is available!",
          .message = applicationName_ + " " + offered + " is now available\u2014you have " + current +
                     ". Would you like to install it now?",
          .releaseNotes = item.releaseNotesHtml ? releaseNotesPlainText(*item.releaseNotesHtml) : "",
          .releaseNotesLink = item.releaseNotesLink.value_or(""),
          .buttons = {{"Skip This Version", "update.found.skip", answer(Choice::skip)},
                      {"Remind Me Later", "update.found.later", answer(Choice::dismiss)},
                      {"Install", "update.found.install", answer(Choice::install), false}},
          .closeAnswer = 1});
}

void GtkUpdateWindows::showUpdateNotFound(Acknowledgement acknowledgement) {
    show({.title = "You\u2019re up to date!",
          .message = applicationName_ + " " + versionDisplay_->formatApplicationVersion(bundleVersion_) +
                     " is currently the newest version available.",
          .buttons = {{"OK", "update.notFound.ok", std::move(acknowledgement)}},
          .closeAnswer = 0});
}

void GtkUpdateWindows::showUpdaterError(const std::string& message, Acknowledgement acknowledgement) {
    show({.title = "Update Error!",
          .message = message,
          .buttons = {{"OK", "update.error.ok", std::move(acknowledgement)}},
          .closeAnswer = 0});
}

void GtkUpdateWindows::showDownloadInitiated(std::function<void()> cancellation) {
    // A new download starts its counts from zero, so figures from an earlier download never show.
    expected_ = 0;
    received_ = 0;
    show({.title = "Downloading update\u2026",
          .progress = Progress::fraction,
          .buttons = {{"Cancel", "update.progress.cancel", std::move(cancellation)}},
          .closeAnswer = 0});
}

void GtkUpdateWindows::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    expected_ = length;
    updateFraction();
}

void GtkUpdateWindows::showDownloadDidReceiveData(std::uint64_t length) {
    received_ += length;
    updateFraction();
}

// The buttons are copied before show(), because show() begins with close(), which clears page_.
void GtkUpdateWindows::showDownloadDidStartExtractingUpdate() {
    // The cancel button of the download stays: unpacking can still be stopped.
    auto buttons = page_.buttons;
    show({.title = "Verifying and unpacking update\u2026",
          .progress = Progress::pulsing,
          .buttons = std::move(buttons),
          .closeAnswer = page_.closeAnswer});
}

void GtkUpdateWindows::showReadyToInstallAndRelaunch(Reply reply) {
    auto answer = [reply](Choice choice) { return [reply, choice] { reply(choice); }; };
    show({.title = "Ready to Install",
          .message = "The update is downloaded and verified.",
          .buttons = {{"Cancel", "update.ready.cancel", answer(Choice::dismiss)},
                      {"Install and Relaunch", "update.ready.install", answer(Choice::install), false}},
          .closeAnswer = 0});
}

void GtkUpdateWindows::showInstallingUpdate() {
    // With no buttons and closeAnswer left at -1, the delete-event handler keeps this window open.
    show({.title = "Installing update\u2026", .progress = Progress::pulsing});
}

void GtkUpdateWindows::dismissUpdateInstallation() { close(); }

void GtkUpdateWindows::showUpdateInFocus() {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// The pulse timeout is removed before the window is destroyed, since it holds a raw pointer to the
// progress bar.
void GtkUpdateWindows::close() {
    if (pulseSource_) g_source_remove(pulseSource_);
    pulseSource_ = 0;
    progressBar_ = nullptr;
    if (window_) gtk_widget_destroy(std::exchange(window_, nullptr));
    // Resetting page_ leaves no buttons and closeAnswer -1, so a late press does nothing.
    page_ = {};
}

void GtkUpdateWindows::press(std::size_t index) {
    // Out-of-range indexes, including any press after close(), are ignored.
    if (index >= page_.buttons.size()) return;
    // The action may show the next page, which replaces this one and its buttons.
    auto button = page_.buttons[index];
    // Closing comes first so that a page shown by the action is not destroyed right after it
    // appears.
    if (button.closes) close();
    if (button.action) button.action();
}

void GtkUpdateWindows::updateFraction() {
    if (!progressBar_ || page_.progress != Progress::fraction) return;
    // With no expected length the bar shows 0; more data than announced is capped at 1. For
    // example, 500,000 of 2,000,000 bytes gives 0.25 and the text "0.5 MB of 2.0 MB".
    const double fraction = expected_ ? static_cast<double>(received_) / static_cast<double>(expected_) : 0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar_), fraction > 1 ? 1 : fraction);
    const auto text = bytes(received_) + " of " + bytes(expected_);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progressBar_), text.c_str());
}

void GtkUpdateWindows::show(Page page) {
    // Only one window exists at a time; any earlier page, its timeout and its bar go first.
    close();
    page_ = std::move(page);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), ("Software Update \u2014 " + applicationName_).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 520, -1);
    // Only a page with release notes can be resized, so the notes can be given more room.
    gtk_window_set_resizable(GTK_WINDOW(window_), !page_.releaseNotes.empty());
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    setAccessible(window_, "Software Update", "update.window");
    // Always returns TRUE so GTK never destroys the window itself; close() is the only place that
    // destroys it, keeping window_ and the timeout in step.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, GtkUpdateWindows* self) -> gboolean {
                         if (self->page_.closeAnswer >= 0) {
                             self->press(static_cast<std::size_t>(self->page_.closeAnswer));
                         } else if (self->page_.buttons.empty() && self->page_.progress == Progress::pulsing) {
                             return TRUE;  // installing: nothing to cancel, the window stays
                         } else {
                             // For example, a page with buttons but closeAnswer -1 simply closes
                             // without answering.
                             self->close();
                         }
                         return TRUE;
                     }),
                     this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(box), 18);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_box_pack_start(GTK_BOX(box), makeLabel(page_.title, "update.title", true), FALSE, FALSE, 0);
    if (!page_.message.empty()) {
        gtk_box_pack_start(GTK_BOX(box), makeLabel(page_.message, "update.message", false), FALSE, FALSE, 0);
    }
    if (!page_.releaseNotes.empty()) gtk_box_pack_start(GTK_BOX(box), makeReleaseNotes(page_.releaseNotes), TRUE, TRUE, 0);
    if (!page_.releaseNotesLink.empty()) {
        GtkWidget* link = gtk_link_button_new_with_label(page_.releaseNotesLink.c_str(), "Release Notes");
        gtk_widget_set_halign(link, GTK_ALIGN_START);
        setAccessible(link, "Release Notes", "update.releaseNotesLink");
        gtk_box_pack_start(GTK_BOX(box), link, FALSE, FALSE, 0);
    }
    if (page_.progress != Progress::none) {
        progressBar_ = gtk_progress_bar_new();
        setAccessible(progressBar_, page_.title, "update.progress");
        gtk_box_pack_start(GTK_BOX(box), progressBar_, FALSE, FALSE, 0);
        if (page_.progress == Progress::pulsing) {
            // Pulses every 100 ms until close() removes the source.
            pulseSource_ = g_timeout_add(100, +[](gpointer bar) -> gboolean {
                gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
                return G_SOURCE_CONTINUE;
            }, progressBar_);
        } else {
            gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progressBar_), TRUE);
            // Draws the current counts at once, so a page shown mid-download does not start empty.
            updateFraction();
        }
    }
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    for (std::size_t index = 0; index < page_.buttons.size(); ++index) {
        const auto& spec = page_.buttons[index];
        GtkWidget* button = gtk_button_new_with_label(spec.title.c_str());
        setAccessible(button, spec.title, spec.accessibilityId);
        // Each button carries its index, which the shared click handler reads back to find its
        // Button in page_.
        g_object_set_data(G_OBJECT(button), "pellora-update-button", GSIZE_TO_POINTER(index));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, GtkUpdateWindows* self) {
                             self->press(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(clicked), "pellora-update-button")));
                         }),
                         this);
        gtk_container_add(GTK_CONTAINER(buttons), button);
        // The last button becomes the window's default, activated by Enter.
        if (index + 1 == page_.buttons.size()) {
            gtk_widget_set_can_default(button, TRUE);
            gtk_window_set_default(GTK_WINDOW(window_), button);
        }
    }
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

}  // namespace pellora
