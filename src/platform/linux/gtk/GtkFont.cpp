/*
 * Turns a Font into Pango attributes and CSS through one weight mapping, so both agree: medium is
 * 500, semibold 600, anything else 400.
 */
#include "platform/linux/gtk/GtkFont.h"

#include <cmath>

namespace pellora {

namespace {
int weightOf(FontWeight weight) {
    switch (weight) {
    case FontWeight::medium: return 500;
    case FontWeight::semibold: return 600;
    default: return 400;
    }
}
}  // namespace

PangoAttrList* makeFontAttributes(const Font& font) {
    PangoAttrList* attributes = pango_attr_list_new();
    // Absolute size is in Pango units, so the pixel size times PANGO_SCALE (1024) is rounded: 13.5
    // px becomes 13824.
    pango_attr_list_insert(attributes,
                           pango_attr_size_new_absolute(static_cast<int>(std::lround(font.size * PANGO_SCALE))));
    pango_attr_list_insert(attributes, pango_attr_weight_new(static_cast<PangoWeight>(weightOf(font.weight))));
    return attributes;
}

std::string fontCss(const Font& font) {
    // CSS takes whole pixels, so lround gives 14px for 13.5.
    return "font-size: " + std::to_string(static_cast<int>(std::lround(font.size))) +
           "px; font-weight: " + std::to_string(weightOf(font.weight)) + ";";
}

}  // namespace pellora
