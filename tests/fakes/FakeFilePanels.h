// File dialogs as records: what each asked, and its completion for the test to answer.
#pragma once

#include <string>
#include <vector>

#include "platform/FilePanels.h"

namespace pellora {

// Records each file panel request and never answers it; a test calls the stored completion itself.
class FakeFilePanels final : public FilePanels {
public:
    // `parent` is stored as given and may be null.
    struct SavePanel {
        NativeWindow* parent;
        std::string proposedName;
        std::function<void(std::optional<std::string>)> completion;
    };
    struct OpenPanel {
        OpenPanelRequest request;
        std::function<void(std::optional<std::vector<std::string>>)> completion;
    };

    // Appends to saves in call order.
    void runSavePanel(NativeWindow* parent, const std::string& proposedName,
                      std::function<void(std::optional<std::string> path)> completion) override {
        saves.push_back({parent, proposedName, std::move(completion)});
    }
    void runOpenPanel(const OpenPanelRequest& request,
                      std::function<void(std::optional<std::vector<std::string>> paths)> completion) override {
        opens.push_back({request, std::move(completion)});
    }

    // Requests in call order; the first is at index 0.
    std::vector<SavePanel> saves;
    std::vector<OpenPanel> opens;
};

}  // namespace pellora
