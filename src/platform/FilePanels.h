// The desktop's file dialogs for Engine windows: where to save a download, and which files
// or folder to hand to the page. Neither nests the main loop; the answer arrives through a
// completion, never inside the call. Main thread only; shared by every window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/NativeWindow.h"
#include "platform/WebView.h"

namespace pellora {

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // A save dialog proposing `proposedName` in the person's Downloads folder, attached to
    // `parent` when given; folders may be created. `completion` gets the chosen path or
    // nothing (cancelled).
    virtual void runSavePanel(NativeWindow* parent, const std::string& proposedName,
                              std::function<void(std::optional<std::string> path)> completion) = 0;
    // An open dialog of its own (not attached): one folder, or files (several when
    // `request.multiple`). `completion` gets the chosen paths or nothing (cancelled).
    virtual void runOpenPanel(const OpenPanelRequest& request,
                              std::function<void(std::optional<std::vector<std::string>> paths)> completion) = 0;
};

}  // namespace pellora
