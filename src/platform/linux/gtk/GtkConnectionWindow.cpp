/*
 * Builds and runs the connection window, a fixed-size dialog-type toplevel whose body setContent
 * rebuilds from a ConnectionWindowContent. The body is either a scrolling list of connection rows
 * with an add button, or an editor with name, address and color fields and a submit button; both
 * end with a feedback label and a cancel button. Widgets carry integer tags, and every user action
 * is forwarded with its tag to the delegate, reached through a weak reference. Controls are
 * registered by identifier in two maps, controls_ for enable state and identified_ for focus, and
 * both are cleared on each rebuild. relocalize changes texts in place while an editor stays shown,
 * so typed values survive, and beginSheet keeps at most one alert dialog open over the window.
 */
#include "platform/linux/gtk/GtkConnectionWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/gtk/GtkAlerts.h"

namespace pellora {

namespace {

// Rules on the default screen reach every window of the process, so these rely on the pellora-
// prefixed classes that only this file adds; the last two apply only to buttons and entries under
// the window's own class.
constexpr const char* kCss = R"(
.pellora-connections { background-color: rgb(251, 252, 254); }
.pellora-connection-list, .pellora-connection-list row { padding: 0; min-height: 0; background-color: transparent; }
.pellora-connection-row { border-radius: 8px; padding-left: 10px; padding-right: 8px; }
.pellora-connection-row button.pellora-connection-select { padding-top: 2px; padding-bottom: 2px; }
.pellora-connection-row.current { background-color: rgb(232, 235, 240); }
.pellora-connection-name { font-size: 13px; color: rgb(31, 36, 41); }
.pellora-connection-name.current { font-weight: 600; }
.pellora-connection-subtitle { font-size: 12px; color: rgb(99, 105, 112); }
.pellora-connection-row button.pellora-connection-select:hover { background-color: rgb(240, 242, 245); border-radius: 6px; }
.pellora-badge { font-size: 11px; font-weight: 500; }
.pellora-badge.insecure, .pellora-insecure-warning { color: rgb(255, 149, 0); }
.pellora-small { font-size: 12px; }
.pellora-feedback.error { color: rgb(224, 27, 36); }
.pellora-connections button { font-size: 13px; color: rgb(31, 36, 41); }
.pellora-connections entry { font-size: 13px; min-height: 30px; }
)";

// Installs the stylesheet once per process; the screen keeps its own reference to the provider, so
// releasing this one leaves the rules in effect.
void installCss() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void addClass(GtkWidget* widget, const char* name) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

void setAccessibleName(GtkWidget* widget, const std::string& name) {
    atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

// Wrapping labels are capped at 50 characters wide, so long messages break into lines instead of
// widening the non-resizable window.
GtkWidget* makeLabel(const std::string& text, std::initializer_list<const char*> classes, bool wraps = false) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (wraps) {
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    }
    for (const char* name : classes) addClass(label, name);
    return label;
}

// A tag rides on the GObject as a pointer-sized integer under a private key; an object without one
// reads back as 0.
int tagOf(gpointer object) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), "pellora-tag")); }
void setTag(GtkWidget* widget, int tag) { g_object_set_data(G_OBJECT(widget), "pellora-tag", GINT_TO_POINTER(tag)); }

// A 16 × 16 swatch: a rounded rectangle (radius 4) inset by one pixel, filled with `tint`.
GdkPixbuf* makeSwatch(Color tint) {
    constexpr int size = 16;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // The drawn square spans 14 pixels, from 1 to 15, and each corner arc is centered 4 in from
    // its sides, e.g. the top-right one at (11, 5).
    const double inset = 1, radius = 4, edge = size - 2 * inset;
    cairo_new_sub_path(cr);
    // The arcs go clockwise from the top-right corner; cairo joins each arc to the previous point
    // with a straight line, which draws the four sides.
    cairo_arc(cr, inset + edge - radius, inset + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, inset + edge - radius, inset + edge - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, inset + radius, inset + edge - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, inset + radius, inset + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha);
    // fill_preserve keeps the path, so the same outline gets the faint 0.5-wide border.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // The pixbuf gets its own copy of the pixels, so the surface can be destroyed right after.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

GtkWidget* iconImage(const char* name, int size) {
    // The pixel size overrides the icon size given at creation, so callers pick exact pixels.
    GtkWidget* image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_BUTTON);
    gtk_image_set_pixel_size(GTK_IMAGE(image), size);
    return image;
}

}  // namespace

GtkConnectionWindow::GtkConnectionWindow() {
    installCss();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Sinking takes this object's own reference; the destructor destroys the window and then
    // releases it.
    g_object_ref_sink(window_);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    addClass(window_, "pellora-connections");
    // The same client-side title bar as the Engine windows: title and close button only.
    GtkWidget* titlebar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titlebar), TRUE);
    // ":close" puts nothing on the left and only the close button on the right.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(titlebar), ":close");
    gtk_widget_show(titlebar);
    gtk_window_set_titlebar(GTK_WINDOW(window_), titlebar);
    // Both handlers get this as data, so the destructor can disconnect them in one call.
    g_signal_connect(window_, "delete-event", G_CALLBACK(deleteEvent), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(keyPressed), this);
}

GtkConnectionWindow::~GtkConnectionWindow() {
    // An open alert is destroyed first, and its handlers are disconnected before the window goes,
    // so no signal reaches this object while it is torn down.
    if (sheet_) gtk_widget_destroy(sheet_);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

ConnectionWindowDelegate* GtkConnectionWindow::delegate() const {
    // Null once the delegate is gone; every signal handler below checks for that and then drops
    // the event.
    auto strong = delegate_.lock();
    return strong.get();  // the panel owns this window, so it outlives the call
}

// --- Building -----------------------------------------------------------------------------------

void GtkConnectionWindow::identify(GtkWidget* widget, const std::string& identifier) {
    // The identifier is set three ways: as the accessible id, as the widget name that
    // focusedControl reads back, and in identified_. A repeated identifier replaces the earlier
    // widget in the map.
    atk_object_set_accessible_id(gtk_widget_get_accessible(widget), identifier.c_str());
    gtk_widget_set_name(widget, identifier.c_str());
    identified_[identifier] = widget;
}

GtkWidget* GtkConnectionWindow::makeButton(const std::string& title, const char* identifier,
                                           void (*action)(GtkButton*, gpointer)) {
    // Buttons from here are in both maps, so they can be focused and also enabled or disabled by
    // identifier.
    GtkWidget* button = gtk_button_new_with_label(title.c_str());
    identify(button, identifier);
    setAccessibleName(button, title);
    g_signal_connect(button, "clicked", G_CALLBACK(action), this);
    controls_[identifier] = button;
    return button;
}

void GtkConnectionWindow::setContent(const ConnectionWindowContent& content) {
    // Destroying the old stack destroys every widget the maps and editor_ point at, so all of them
    // are cleared and the button pointers reset before anything new is built.
    if (stack_) gtk_widget_destroy(stack_);
    controls_.clear();
    identified_.clear();
    editor_.reset();
    addButton_ = cancelButton_ = submitButton_ = nullptr;
    content_ = content;
    stack_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_margin_start(stack_, 20);
    gtk_widget_set_margin_end(stack_, 20);
    gtk_widget_set_margin_top(stack_, 16);
    gtk_widget_set_margin_bottom(stack_, 16);
    gtk_container_add(GTK_CONTAINER(window_), stack_);
    gtk_window_set_title(GTK_WINDOW(window_), content.title.c_str());
    // Content with an editor always gets the editor; the list is built only when there is none.
    if (content.editor) {
        buildEditor(*content.editor);
    } else {
        buildList(content);
    }
    // The feedback label is packed after the body, so it sits between the body and the button row,
    // which buildButtons packs at the end.
    feedback_ = makeLabel("", {"pellora-small", "pellora-feedback", "dim-label"}, true);
    atk_object_set_role(gtk_widget_get_accessible(feedback_), ATK_ROLE_STATIC);
    identify(feedback_, "connection-feedback");
    gtk_box_pack_start(GTK_BOX(stack_), feedback_, FALSE, FALSE, 0);
    buildButtons(content);
    sizeTo(content);
    gtk_widget_show_all(stack_);
    if (editor_) {
        // show_all above skips the warning because it is marked no-show-all, so its visibility is
        // set only here and in setInsecureWarningVisible.
        gtk_widget_set_visible(editor_->warning, content.editor->insecureWarningVisible);
        if (content.editor->focusName) gtk_window_set_focus(GTK_WINDOW(window_), editor_->nameEntry);
    }
}

void GtkConnectionWindow::sizeTo(const ConnectionWindowContent& content) {
    // Subtracts the stack's margins (20 + 20 across, 16 + 16 down) so the whole window content
    // matches contentSize, e.g. 400 × 300 gives a 360 × 268 request.
    const int width = static_cast<int>(content.contentSize.width) - 40;
    const int height = static_cast<int>(content.contentSize.height) - 32;
    gtk_widget_set_size_request(stack_, width, height);
    gtk_window_resize(GTK_WINDOW(window_), 1, 1);  // shrink back to the new request
}

void GtkConnectionWindow::buildList(const ConnectionWindowContent& content) {
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), TRUE);
    // Equal minimum and maximum keep the scroller at listHeight whatever the row count; it scrolls
    // vertically only when rows overflow it.
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), static_cast<int>(content.listHeight));
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), static_cast<int>(content.listHeight));
    GtkWidget* list = gtk_list_box_new();
    // No selection state: rows are chosen through row activation or the inner button, and the
    // current connection is marked with a style class instead.
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    // Aligning to the start keeps a short list at the top of the scroller rather than stretched
    // over it.
    gtk_widget_set_valign(list, GTK_ALIGN_START);
    addClass(list, "pellora-connection-list");
    // The arrow keys move the focus from row to row; Enter or Space on a row chooses it.
    g_signal_connect(list, "row-activated", G_CALLBACK(rowActivated), this);
    for (const auto& row : content.rows) {
        // Rows of 52 with 6 between them: the list's height fits whole rows.
        GtkWidget* item = gtk_list_box_row_new();
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(item), TRUE);
        // The row and its inner select button carry the same tag, so keyboard activation and a
        // click both reach selectConnection with row.tag.
        setTag(item, row.tag);
        identify(item, connectionControl::listRowPrefix + std::to_string(row.tag));
        setAccessibleName(item, row.accessibilityLabel);
        // Every row but the last gets the gap, e.g. three rows take 3 × 52 + 2 × 6 = 168.
        if (&row != &content.rows.back()) gtk_widget_set_margin_bottom(item, 6);
        gtk_container_add(GTK_CONTAINER(item), makeRow(row));
        gtk_container_add(GTK_CONTAINER(list), item);
    }
    gtk_container_add(GTK_CONTAINER(scroller), list);
    gtk_box_pack_start(GTK_BOX(stack_), scroller, FALSE, FALSE, 0);
}

GtkWidget* GtkConnectionWindow::makeRow(const ConnectionRowContent& row) {
    // One horizontal box holds a flat expanding select button with an icon and two text lines,
    // then optional badges, the star, and the optional actions menu button.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    addClass(box, "pellora-connection-row");
    if (row.current) addClass(box, "current");

    GtkWidget* select = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(select), GTK_RELIEF_NONE);
    addClass(select, "pellora-connection-select");
    // The button and the box both request a height of 52, so each row stands 52 tall.
    gtk_widget_set_size_request(select, -1, 52);
    gtk_widget_set_size_request(box, -1, 52);
    gtk_widget_set_hexpand(select, TRUE);
    GtkWidget* inside = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(inside),
                       iconImage(row.local ? "computer-symbolic" : "network-server-symbolic", 18), FALSE, FALSE, 0);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(lines, GTK_ALIGN_CENTER);
    GtkWidget* name = makeLabel(row.name, {"pellora-connection-name"});
    if (row.current) addClass(name, "current");
    GtkWidget* subtitle = makeLabel(row.subtitle, {"pellora-connection-subtitle"});
    for (GtkWidget* label : {name, subtitle}) {
        // Ellipsizing at 30 characters stops a long name or subtitle from widening the row.
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 30);
        gtk_box_pack_start(GTK_BOX(lines), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(inside), lines, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(select), inside);
    gtk_widget_set_tooltip_text(select, row.toolTip.c_str());
    setAccessibleName(select, row.accessibilityLabel);
    identify(select, connectionControl::rowPrefix + std::to_string(row.tag));
    setTag(select, row.tag);
    g_signal_connect(select, "clicked", G_CALLBACK(rowClicked), this);
    gtk_box_pack_start(GTK_BOX(box), select, TRUE, TRUE, 0);

    auto badge = [&](const std::string& text, const char* kind, const std::string& toolTip) {
        GtkWidget* label = makeLabel(text, {"pellora-badge", kind});
        // An empty tool tip leaves the badge without one.
        if (!toolTip.empty()) gtk_widget_set_tooltip_text(label, toolTip.c_str());
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    };
    if (row.insecureBadge) badge(*row.insecureBadge, "insecure", row.insecureBadgeToolTip);
    // Passing "dim-label" as the kind gives the current badge the theme's dimmed look instead of
    // the insecure color.
    if (row.currentBadge) badge(*row.currentBadge, "dim-label", {});

    GtkWidget* star = gtk_button_new();
    // The filled or empty star shows row.isDefault; a click sends row.tag to makeDefault.
    gtk_button_set_image(GTK_BUTTON(star), iconImage(row.isDefault ? "starred-symbolic" : "non-starred-symbolic", 16));
    gtk_widget_set_size_request(star, 28, -1);
    gtk_widget_set_valign(star, GTK_ALIGN_CENTER);
    gtk_widget_set_tooltip_text(star, row.defaultToolTip.c_str());
    setAccessibleName(star, row.defaultAccessibilityLabel);
    identify(star, connectionControl::defaultPrefix + std::to_string(row.tag));
    setTag(star, row.tag);
    g_signal_connect(star, "clicked", G_CALLBACK(defaultClicked), this);
    gtk_box_pack_start(GTK_BOX(box), star, FALSE, FALSE, 0);

    if (row.hasActions) gtk_box_pack_start(GTK_BOX(box), makeActionsMenu(row), FALSE, FALSE, 0);
    return box;
}

GtkWidget* GtkConnectionWindow::makeActionsMenu(const ConnectionRowContent& row) {
    // Menu items carry the tag minus one, e.g. row tag 3 gives 2, so editConnection and
    // removeConnection get a value one lower than selectConnection and makeDefault get for the
    // same row.
    const int position = row.tag - 1;
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* edit = gtk_menu_item_new_with_label(row.editTitle.c_str());
    GtkWidget* remove = gtk_menu_item_new_with_label(row.removeTitle.c_str());
    identify(edit, "connection-edit-" + std::to_string(row.tag));
    identify(remove, "connection-remove-" + std::to_string(row.tag));
    setTag(edit, position);
    setTag(remove, position);
    gtk_widget_set_sensitive(remove, row.removeEnabled);
    g_signal_connect(edit, "activate", G_CALLBACK(editActivated), this);
    g_signal_connect(remove, "activate", G_CALLBACK(removeActivated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), edit);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), remove);
    // The items are shown here because the menu only appears when the button pops it up.
    gtk_widget_show_all(menu);

    GtkWidget* button = gtk_menu_button_new();
    // A classic drop-down GtkMenu is used instead of a popover.
    gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(button), FALSE);
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);
    gtk_button_set_label(GTK_BUTTON(button), "\u2026");
    gtk_widget_set_size_request(button, 28, -1);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    setAccessibleName(button, row.actionsAccessibilityLabel);
    const std::string identifier = connectionControl::actionsPrefix + std::to_string(row.tag);
    identify(button, identifier);
    // The menu button is in controls_ so it can be disabled by identifier; the two menu items are
    // only in identified_.
    controls_[identifier] = button;
    return button;
}

void GtkConnectionWindow::buildEditor(const ConnectionEditorContent& editor) {
    // Widgets are gathered in a local and copied into editor_ at the end, so editor_ stays empty
    // until every field exists.
    EditorWidgets widgets;
    auto entry = [&](const std::string& text, const char* identifier, const std::string& caption) {
        GtkWidget* field = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
        // Return in either entry activates the window's default widget, which buildButtons makes
        // the submit button.
        gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
        gtk_widget_set_hexpand(field, TRUE);
        identify(field, identifier);
        setAccessibleName(field, caption);
        controls_[identifier] = field;
        return field;
    };
    widgets.nameCaption = makeLabel(editor.nameCaption, {});
    widgets.nameEntry = entry(editor.name, connectionControl::name, editor.nameCaption);
    widgets.addressCaption = makeLabel(editor.addressCaption, {});
    widgets.addressEntry = entry(editor.address, connectionControl::address, editor.addressCaption);
    gtk_entry_set_placeholder_text(GTK_ENTRY(widgets.addressEntry), editor.addressPlaceholder.c_str());
    // The address can be shown but not editable, as the content decides.
    gtk_widget_set_sensitive(widgets.addressEntry, editor.addressEnabled);
    // Each edit of the address text reaches the delegate's addressDidChange.
    g_signal_connect(widgets.addressEntry, "changed", G_CALLBACK(addressChanged), this);
    widgets.help = makeLabel(editor.help, {"pellora-small", "dim-label"}, true);
    widgets.warning = makeLabel(editor.insecureWarning, {"pellora-small", "pellora-insecure-warning"}, true);
    atk_object_set_role(gtk_widget_get_accessible(widgets.warning), ATK_ROLE_STATIC);
    identify(widgets.warning, "connection-insecure-warning");
    // Without this, setContent's show_all would reveal the warning regardless of
    // insecureWarningVisible.
    gtk_widget_set_no_show_all(widgets.warning, TRUE);
    widgets.colorCaption = makeLabel(editor.colorCaption, {});

    // Column 0 holds the swatch and column 1 the name; the two cell renderers below read these
    // columns.
    widgets.colors = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    for (std::size_t index = 0; index < editor.colorNames.size(); ++index) {
        // colorTints needs an entry for each name; at() throws std::out_of_range when it is
        // shorter.
        GdkPixbuf* swatch = makeSwatch(editor.colorTints.at(index));
        gtk_list_store_insert_with_values(widgets.colors, nullptr, -1, 0, swatch, 1,
                                          editor.colorNames[index].c_str(), -1);
        // The store keeps its own reference to the pixbuf, so the one from makeSwatch is released.
        g_object_unref(swatch);
    }
    widgets.colorCombo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(widgets.colors));
    g_object_unref(widgets.colors);  // the combo box holds it
    GtkCellRenderer* swatchCell = gtk_cell_renderer_pixbuf_new();
    GtkCellRenderer* nameCell = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(widgets.colorCombo), swatchCell, FALSE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(widgets.colorCombo), swatchCell, "pixbuf", 0);
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(widgets.colorCombo), nameCell, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(widgets.colorCombo), nameCell, "text", 1);
    gtk_combo_box_set_active(GTK_COMBO_BOX(widgets.colorCombo), static_cast<int>(editor.selectedColor));
    gtk_widget_set_halign(widgets.colorCombo, GTK_ALIGN_START);
    identify(widgets.colorCombo, connectionControl::color);
    setAccessibleName(widgets.colorCombo, editor.colorCaption);
    controls_[connectionControl::color] = widgets.colorCombo;

    // The packing order sets the vertical order of the editor fields.
    for (GtkWidget* widget : {widgets.nameCaption, widgets.nameEntry, widgets.addressCaption, widgets.addressEntry,
                              widgets.help, widgets.warning, widgets.colorCaption, widgets.colorCombo}) {
        gtk_box_pack_start(GTK_BOX(stack_), widget, FALSE, FALSE, 0);
    }
    editor_ = widgets;
}

void GtkConnectionWindow::buildButtons(const ConnectionWindowContent& content) {
    // The row is packed at the end with expand, so it takes the leftover height, and aligning it
    // to the end keeps the buttons at the bottom.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_set_valign(row, GTK_ALIGN_END);
    if (!content.editor) {
        addButton_ = makeButton(content.addTitle, connectionControl::add, addClicked);
        gtk_button_set_image(GTK_BUTTON(addButton_), iconImage("list-add-symbolic", 14));
        gtk_button_set_always_show_image(GTK_BUTTON(addButton_), TRUE);
        gtk_box_pack_start(GTK_BOX(row), addButton_, FALSE, FALSE, 0);
    }
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The expanding spacer pushes cancel and submit to the right and leaves add on the left.
    gtk_box_pack_start(GTK_BOX(row), spacer, TRUE, TRUE, 0);
    cancelButton_ = makeButton(content.cancelTitle, connectionControl::cancel, cancelClicked);
    gtk_box_pack_start(GTK_BOX(row), cancelButton_, FALSE, FALSE, 0);
    if (content.editor) {
        submitButton_ = makeButton(content.submitTitle, connectionControl::submit, submitClicked);
        addClass(submitButton_, "suggested-action");
        // Only a widget that can be default may become the window default, which Return in the
        // entries then activates.
        gtk_widget_set_can_default(submitButton_, TRUE);
        gtk_box_pack_start(GTK_BOX(row), submitButton_, FALSE, FALSE, 0);
        gtk_window_set_default(GTK_WINDOW(window_), submitButton_);
    }
    gtk_box_pack_end(GTK_BOX(stack_), row, TRUE, TRUE, 0);
}

// --- Changing in place ---------------------------------------------------------------------------

void GtkConnectionWindow::relocalize(const ConnectionWindowContent& content) {
    // Rebuilds unless both the shown and the new content have an editor. A rebuild carries over
    // each control's enabled state and the feedback text and style. Otherwise only texts change,
    // so typed values, focus and the chosen color stay.
    if (!content_ || !editor_ || !content.editor) {
        // The list has nothing typed into it: build it again and keep what was disabled.
        std::map<std::string, bool> enabled;
        // States are read before setContent clears controls_; after the rebuild, identifiers that
        // no longer exist are ignored by setControlEnabled.
        for (const auto& [identifier, widget] : controls_) enabled[identifier] = gtk_widget_get_sensitive(widget);
        // The text is copied into a string now because the label it belongs to is destroyed by
        // setContent.
        const std::string feedback = gtk_label_get_text(GTK_LABEL(feedback_));
        const bool error = gtk_style_context_has_class(gtk_widget_get_style_context(feedback_), "error");
        setContent(content);
        for (const auto& [identifier, isEnabled] : enabled) setControlEnabled(identifier, isEnabled);
        // Only the "error" class is carried over; any other feedback comes back in the secondary
        // style.
        setFeedback(feedback, error ? FeedbackStyle::error : FeedbackStyle::secondary);
        return;
    }
    const auto& editor = *content.editor;
    gtk_window_set_title(GTK_WINDOW(window_), content.title.c_str());
    gtk_label_set_text(GTK_LABEL(editor_->nameCaption), editor.nameCaption.c_str());
    gtk_label_set_text(GTK_LABEL(editor_->addressCaption), editor.addressCaption.c_str());
    gtk_label_set_text(GTK_LABEL(editor_->colorCaption), editor.colorCaption.c_str());
    gtk_label_set_text(GTK_LABEL(editor_->help), editor.help.c_str());
    gtk_label_set_text(GTK_LABEL(editor_->warning), editor.insecureWarning.c_str());
    setAccessibleName(editor_->nameEntry, editor.nameCaption);
    setAccessibleName(editor_->addressEntry, editor.addressCaption);
    setAccessibleName(editor_->colorCombo, editor.colorCaption);
    GtkTreeIter iter;
    bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(editor_->colors), &iter);
    // Names are replaced row by row in order, stopping at whichever runs out first, so extra names
    // are ignored and extra rows keep their old text.
    for (std::size_t index = 0; more && index < editor.colorNames.size(); ++index) {
        gtk_list_store_set(editor_->colors, &iter, 1, editor.colorNames[index].c_str(), -1);
        more = gtk_tree_model_iter_next(GTK_TREE_MODEL(editor_->colors), &iter);
    }
    // Each button is paired with its new title; a button that was never built is skipped.
    for (auto [button, title] : {std::pair{cancelButton_, &content.cancelTitle}, {submitButton_, &content.submitTitle}}) {
        if (!button) continue;
        gtk_button_set_label(GTK_BUTTON(button), title->c_str());
        setAccessibleName(button, *title);
    }
    content_ = content;
}

void GtkConnectionWindow::setFeedback(const std::string& text, FeedbackStyle style) {
    // Before the first setContent there is no label, and the call does nothing.
    if (!feedback_) return;
    gtk_label_set_text(GTK_LABEL(feedback_), text.c_str());
    // The accessible name follows the text, so assistive tools read the new message.
    setAccessibleName(feedback_, text);
    GtkStyleContext* context = gtk_widget_get_style_context(feedback_);
    if (style == FeedbackStyle::error) {
        gtk_style_context_remove_class(context, "dim-label");
        gtk_style_context_add_class(context, "error");
    } else {
        gtk_style_context_remove_class(context, "error");
        gtk_style_context_add_class(context, "dim-label");
    }
}

void GtkConnectionWindow::setInsecureWarningVisible(bool visible) {
    if (editor_) gtk_widget_set_visible(editor_->warning, visible);
}

std::string GtkConnectionWindow::nameText() const {
    return editor_ ? gtk_entry_get_text(GTK_ENTRY(editor_->nameEntry)) : "";
}

std::string GtkConnectionWindow::addressText() const {
    return editor_ ? gtk_entry_get_text(GTK_ENTRY(editor_->addressEntry)) : "";
}

std::size_t GtkConnectionWindow::selectedColor() const {
    if (!editor_) return 0;
    // No active row reads back as -1 and is clamped to 0, the first color.
    return static_cast<std::size_t>(std::max(0, gtk_combo_box_get_active(GTK_COMBO_BOX(editor_->colorCombo))));
}

void GtkConnectionWindow::setControlEnabled(const std::string& identifier, bool enabled) {
    // Unknown identifiers are ignored, as are widgets only in identified_, such as list rows and
    // menu items.
    auto found = controls_.find(identifier);
    if (found == controls_.end()) return;
    gtk_widget_set_sensitive(found->second, enabled);
    // A disabled widget stops being the window's default; Return submits again once the
    // submit button is back.
    if (enabled && found->second == submitButton_) gtk_window_set_default(GTK_WINDOW(window_), submitButton_);
}

std::optional<std::string> GtkConnectionWindow::focusedControl() const {
    // The focus may sit inside an identified widget (a combo box's button).
    for (GtkWidget* widget = gtk_window_get_focus(GTK_WINDOW(window_)); widget && widget != window_;
         widget = gtk_widget_get_parent(widget)) {
        // Walks up from the focus widget to the window. A match needs the registered pointer too,
        // so a widget whose name merely equals an identifier does not count; no focus gives
        // nullopt.
        const std::string name = gtk_widget_get_name(widget);
        if (auto found = identified_.find(name); found != identified_.end() && found->second == widget) return name;
    }
    return std::nullopt;
}

void GtkConnectionWindow::focusControl(const std::string& identifier) {
    auto found = identified_.find(identifier);
    // An insensitive widget cannot take focus, so the request is dropped.
    if (found != identified_.end() && gtk_widget_is_sensitive(found->second)) gtk_widget_grab_focus(found->second);
}

bool GtkConnectionWindow::isControlEnabled(const std::string& identifier) const {
    auto found = controls_.find(identifier);
    // An unknown identifier reads as disabled.
    return found != controls_.end() && gtk_widget_get_sensitive(found->second);
}

// --- The window --------------------------------------------------------------------------------

bool GtkConnectionWindow::isVisible() const { return gtk_widget_get_visible(window_); }

void GtkConnectionWindow::center() { gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER); }

void GtkConnectionWindow::makeKeyAndOrderFront() {
    // present also raises and focuses a window that is already visible.
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkConnectionWindow::orderOut() { gtk_widget_hide(window_); }

void GtkConnectionWindow::beginSheet(const AlertSpec& alert, std::function<void(int)> completion) {
    // The record keeps the owner, the alert spec for mapping a response to a button index, and the
    // completion. It lives on the heap and is deleted by the closure's destroy notify.
    struct Sheet {
        GtkConnectionWindow* owner;
        AlertSpec alert;
        std::function<void(int)> completion;
    };
    // Only one sheet at a time: an open one is destroyed before the new one is made.
    if (sheet_) gtk_widget_destroy(sheet_);
    sheet_ = GtkAlerts::makeDialog(gtkWindow(), alert);
    g_signal_connect_data(
        sheet_, "response",
        G_CALLBACK(+[](GtkDialog* dialog, int response, Sheet* sheet) {
            const int index = GtkAlerts::buttonIndex(response, sheet->alert);
            // The completion is moved out first because destroying the dialog frees the closure
            // and the Sheet with it; it runs last, so it may even begin another sheet.
            auto done = std::move(sheet->completion);
            sheet->completion = nullptr;
            // Cleared only if the owner still points at this dialog, so a newer sheet is left in
            // place.
            if (sheet->owner->sheet_ == GTK_WIDGET(dialog)) sheet->owner->sheet_ = nullptr;
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (done) done(index);
        }),
        new Sheet{this, alert, std::move(completion)},
        [](gpointer data, GClosure*) { delete static_cast<Sheet*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(sheet_);
}

void GtkConnectionWindow::endSheet(int response) {
    // Emits the response as if the user had chosen it, so the handler above maps it and runs the
    // completion; with no sheet, nothing happens.
    if (sheet_) gtk_dialog_response(GTK_DIALOG(sheet_), response);
}

// --- Signals -----------------------------------------------------------------------------------

void GtkConnectionWindow::rowClicked(GtkButton* button, gpointer self) {
    // Each handler below reads the tag stored when its widget was built and forwards it to the
    // delegate; with no delegate the event is dropped.
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->selectConnection(tagOf(button));
}

void GtkConnectionWindow::rowActivated(GtkListBox*, GtkListBoxRow* row, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->selectConnection(tagOf(row));
}

void GtkConnectionWindow::defaultClicked(GtkButton* button, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->makeDefault(tagOf(button));
}

void GtkConnectionWindow::editActivated(GtkMenuItem* item, gpointer self) {
    // Menu items hold the tag minus one set in makeActionsMenu, not the row tag.
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->editConnection(tagOf(item));
}

void GtkConnectionWindow::removeActivated(GtkMenuItem* item, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->removeConnection(tagOf(item));
}

void GtkConnectionWindow::addClicked(GtkButton*, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->addConnection();
}

void GtkConnectionWindow::cancelClicked(GtkButton*, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->cancel();
}

void GtkConnectionWindow::submitClicked(GtkButton*, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->submitEditor();
}

void GtkConnectionWindow::addressChanged(GtkEditable*, gpointer self) {
    if (auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate()) delegate->addressDidChange();
}

gboolean GtkConnectionWindow::deleteEvent(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* delegate = static_cast<GtkConnectionWindow*>(self)->delegate();
    // Returning TRUE stops GTK's default destroy; the window is only hidden, and only when the
    // delegate agrees or is gone.
    if (!delegate || delegate->windowShouldClose()) gtk_widget_hide(widget);
    return TRUE;  // never destroyed: the panel keeps its window for the process lifetime
}

gboolean GtkConnectionWindow::keyPressed(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* window = static_cast<GtkConnectionWindow*>(self);
    // Other keys, and Escape while a sheet is open, return FALSE and get normal handling.
    if (event->keyval != GDK_KEY_Escape || window->sheet_) return FALSE;
    // Escape acts as cancel only while the cancel button is enabled, and is consumed either way.
    if (window->cancelButton_ && gtk_widget_get_sensitive(window->cancelButton_)) {
        if (auto* delegate = window->delegate()) delegate->cancel();
    }
    return TRUE;
}

}  // namespace pellora
