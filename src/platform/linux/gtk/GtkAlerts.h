// Alerts as GtkMessageDialogs: a sheet is a modal dialog transient for its window (the
// window then reports hasAttachedSheet); beginModal shows an application-modal dialog
// kept above the others. Both answer through their completion from the main loop, which
// never runs nested. Buttons keep their order, the first is the default; an alert without
// buttons gets "OK". Dismissing the dialog without a button (Escape, the close button)
// answers the alert's cancel button, or no button when it has none. A checkbox sits in the
// message area; its state goes with the answer. Main thread only;
// owned by main().
#pragma once

#include <gtk/gtk.h>

#include "platform/Alerts.h"

namespace pellora {

class GtkAlerts final : public Alerts {
public:
    std::shared_ptr<ModalAlert> beginSheet(NativeWindow& window, const AlertSpec& alert,
                                           std::function<void(int)> completion) override;
    std::shared_ptr<ModalAlert> beginModal(const AlertSpec& alert, std::function<void(int)> completion) override;
    std::shared_ptr<ModalAlert> beginModalWithAnswer(const AlertSpec& alert,
                                                     std::function<void(AlertAnswer)> completion) override;

    // The dialog for `alert`, transient for `parent` when given (caller destroys it).
    static GtkWidget* makeDialog(GtkWindow* parent, const AlertSpec& alert);
    // The button index a dialog response stands for.
    static int buttonIndex(int response, const AlertSpec& alert);
};

}  // namespace pellora
