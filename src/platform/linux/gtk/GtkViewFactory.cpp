/*
 * Creates the GTK view for each kind of View the platform asks for, each returned through
 * shared_ptr. Spinners and symbol images are plain GTK widgets wrapped in GtkPlainView. A symbol
 * name is turned into an icon-theme name by a fixed table and checked against the current theme
 * before use.
 */
#include "platform/linux/gtk/GtkViewFactory.h"

#include <gtk/gtk.h>

#include <map>

#include "platform/linux/gtk/GtkButtonView.h"
#include "platform/linux/gtk/GtkContainerView.h"
#include "platform/linux/gtk/GtkLabelView.h"
#include "platform/linux/gtk/GtkPlainView.h"
#include "platform/linux/gtk/GtkStackView.h"

namespace pellora {

std::shared_ptr<ContainerView> GtkViewFactory::makeContainer(Color background) {
    return std::make_shared<GtkContainerView>(background);
}

std::shared_ptr<StackView> GtkViewFactory::makeVerticalStack(StackLayout layout) {
    return std::make_shared<GtkStackView>(layout);
}

std::shared_ptr<Label> GtkViewFactory::makeLabel(const std::string& text, LabelStyle style) {
    return std::make_shared<GtkLabelView>(text, style);
}

std::shared_ptr<Button> GtkViewFactory::makeButton(const std::string& title, ButtonStyle style) {
    return std::make_shared<GtkButtonView>(title, style);
}

std::shared_ptr<View> GtkViewFactory::makeSpinner(double size) {
    GtkWidget* spinner = gtk_spinner_new();
    // The spinner is square, size pixels on each side, and already spinning.
    gtk_widget_set_size_request(spinner, static_cast<int>(size), static_cast<int>(size));
    gtk_spinner_start(GTK_SPINNER(spinner));
    return std::make_shared<GtkPlainView>(spinner);
}

const char* GtkViewFactory::iconNameForSymbol(const std::string& symbolName) {
    // Only one symbol has a mapping; every other name gives nullptr.
    static const std::map<std::string, const char*> icons = {{"wifi.slash", "network-offline-symbolic"}};
    auto it = icons.find(symbolName);
    return it == icons.end() ? nullptr : it->second;
}

std::shared_ptr<View> GtkViewFactory::makeSymbolImage(const std::string& symbolName, double size) {
    const char* iconName = iconNameForSymbol(symbolName);
    // A mapped icon that the current theme lacks is treated like an unknown symbol.
    const bool available = iconName && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), iconName);
    // The empty image still gets the requested size below, so the layout does not change when the
    // icon is missing.
    GtkWidget* image = available ? gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG) : gtk_image_new();
    // The pixel size overrides GTK_ICON_SIZE_DIALOG, so the icon is drawn at exactly the requested
    // size.
    gtk_image_set_pixel_size(GTK_IMAGE(image), static_cast<int>(size));
    gtk_widget_set_size_request(image, static_cast<int>(size), static_cast<int>(size));
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(image, FALSE);
    // The "dim-label" style class draws the image in the theme's dimmed colour.
    gtk_style_context_add_class(gtk_widget_get_style_context(image), "dim-label");
    // The accessible name is the symbol name as given, even when no icon is found.
    atk_object_set_name(gtk_widget_get_accessible(image), symbolName.c_str());
    return std::make_shared<GtkPlainView>(image);
}

}  // namespace pellora
