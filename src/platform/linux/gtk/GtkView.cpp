/*
 * Wraps one GtkWidget for a platform-independent View, keeping a strong reference for the view's
 * lifetime and detaching the widget from its GTK parent on destruction. The view is shown on
 * creation and stays visible until setHidden, and GtkChildList sets parent_ so removeFromSuperview
 * can ask that list to drop the view.
 */
#include "platform/linux/gtk/GtkView.h"

#include <stdexcept>

#include "platform/linux/gtk/GtkChildList.h"

namespace pellora {

// ref_sink takes ownership of a floating widget, or adds a reference to an owned one. no_show_all
// keeps a gtk_widget_show_all on an ancestor from showing a hidden view.
GtkView::GtkView(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {
    gtk_widget_set_no_show_all(widget_, TRUE);
    gtk_widget_show(widget_);
}

GtkView::~GtkView() {
    // Detaches first so the container drops its own reference before this view's reference is
    // released.
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
        gtk_container_remove(GTK_CONTAINER(parent), widget_);
    }
    g_object_unref(widget_);
}

void GtkView::setHidden(bool hidden) {
    hidden_ = hidden;
    gtk_widget_set_visible(widget_, !hidden);
}

void GtkView::removeFromSuperview() {
    // parent_ is cleared before remove, because remove may destroy this object.
    GtkChildList* parent = parent_;
    parent_ = nullptr;
    // The parent may hold the last reference: nothing of this object is touched after.
    if (parent) parent->remove(*this);
}

GtkView& GtkView::of(View& view) {
    auto* gtkView = dynamic_cast<GtkView*>(&view);
    // Mixing in a view of another platform throws std::logic_error instead of returning a bad
    // reference.
    if (!gtkView) throw std::logic_error("a view of another platform was given to a GTK view");
    return *gtkView;
}

const GtkView& GtkView::of(const View& view) { return of(const_cast<View&>(view)); }

}  // namespace pellora
