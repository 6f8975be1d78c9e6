#include "platform/linux/gtk/GtkSessionLogout.h"

namespace pellora {

GtkSessionLogout::GtkSessionLogout()
    : application_(gtk_application_new("com.pellora.shell", G_APPLICATION_NON_UNIQUE)) {
    g_object_set(application_, "register-session", TRUE, nullptr);
    g_signal_connect(application_, "query-end", G_CALLBACK(+[](GtkApplication*, GtkSessionLogout* self) {
                         if (self->ending_) self->ending_();
                     }),
                     this);
    g_application_register(G_APPLICATION(application_), nullptr, nullptr);
}

GtkSessionLogout::~GtkSessionLogout() {
    if (cookie_) gtk_application_uninhibit(application_, cookie_);
    g_signal_handlers_disconnect_by_data(application_, this);
    g_object_unref(application_);
}

void GtkSessionLogout::setHeld(bool held, const std::string& reason) {
    if (held == held_) return;
    held_ = held;
    if (held) {
        cookie_ = gtk_application_inhibit(application_, nullptr, GTK_APPLICATION_INHIBIT_LOGOUT, reason.c_str());
    } else if (cookie_) {
        gtk_application_uninhibit(application_, cookie_);
        cookie_ = 0;
    }
}

void GtkSessionLogout::onSessionEnding(std::function<void()> action) { ending_ = std::move(action); }

}  // namespace pellora
