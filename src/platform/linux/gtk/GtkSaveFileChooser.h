// The save dialog for downloads: a GtkFileChooserNative, so a sandboxed or portal desktop
// shows its own. It opens in the user's download folder with the suggested name and asks
// before replacing a file. Main thread only; owned by the browser engine, each open dialog
// owns itself until answered.
#pragma once

#include "platform/SaveFileChooser.h"

namespace pellora {

class GtkSaveFileChooser final : public SaveFileChooser {
public:
    void chooseSavePath(const std::string& suggestedName, Completion completion) override;
};

}  // namespace pellora
