// File dialogs through GtkFileChooserNative, so a desktop portal shows its own where one
// runs. Each dialog lives until it answers; its completion runs from the main loop. Main
// thread; one per application, shared by every Engine window.
#pragma once

#include "platform/FilePanels.h"

namespace pellora {

class GtkFilePanels final : public FilePanels {
public:
    void runSavePanel(NativeWindow* parent, const std::string& proposedName,
                      std::function<void(std::optional<std::string> path)> completion) override;
    void runOpenPanel(const OpenPanelRequest& request,
                      std::function<void(std::optional<std::vector<std::string>> paths)> completion) override;
};

}  // namespace pellora
