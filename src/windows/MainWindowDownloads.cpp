// An Engine window's downloads and file picks: where a download is saved, what a finished
// or failed one tells the person, and the files or folder the page gets.
#include "base/Log.h"
#include "base/Weak.h"
#include "platform/WorkQueue.h"
#include "texts/LocalizedText.h"
#include "windows/EngineDownloadRules.h"
#include "windows/FolderPick.h"
#include "windows/MainWindow.h"

namespace pellora {

void MainWindow::decideDownloadDestination(const std::string& suggestedFilename,
                                           std::function<void(std::optional<std::string> path)> completion) {
    if (!environment_.filePanels || closed_) {
        completion(std::nullopt);
        return;
    }
    environment_.filePanels->runSavePanel(window.get(), EngineDownloadRules::proposedFileName(suggestedFilename),
                                          std::move(completion));
}

void MainWindow::downloadDidFinish() { logLine("[shell] Workspace download completed"); }

void MainWindow::downloadDidFail(const WebError& error) {
    if (error.domain == kURLErrorDomain && error.code == -999) return;  // cancelled: nothing to tell
    logLine("[shell] Workspace download failed: " + error.description);
    showDownloadFailure(error.description);
}

void MainWindow::showDownloadFailure(const std::string& detail) {
    // Queued: the failure may arrive inside a WebKit callback that must return first.
    EventLoop::main().post(weakClosure(weak_from_this(), [detail](MainWindow& self) {
        if (!self.environment_.alerts) return;
        const AlertSpec alert{.messageText = localizedText(TextTable::shell, 26),
                              .informativeText = detail,
                              .buttons = {localizedText(TextTable::shell, 5)},
                              .cancelButton = 0,
                              .style = AlertStyle::warning};
        if (self.window && !self.closed_) {
            self.environment_.alerts->beginSheet(*self.window, alert, nullptr);
        } else {
            self.environment_.alerts->beginModal(alert, nullptr);
        }
    }));
}

void MainWindow::runOpenPanel(const OpenPanelRequest& request,
                              std::function<void(std::optional<std::vector<std::string>> paths)> completion) {
    if (!environment_.filePanels || closed_) {
        completion(std::nullopt);
        return;
    }
    std::weak_ptr<MainWindow> weak = weak_from_this();
    std::weak_ptr<WebView> asking = webView;
    environment_.filePanels->runOpenPanel(
        request, [weak, asking, request, completion](std::optional<std::vector<std::string>> paths) mutable {
            auto self = weak.lock();
            // The page that asked is gone: it gets nothing.
            if (!paths || !self || self->closed_ || asking.lock() != self->webView) {
                completion(std::nullopt);
                return;
            }
            if (!request.directories) {
                completion(std::move(paths));
                return;
            }
            spawn(deliverFolderPick(weak, asking, paths->front(), std::move(completion)));
        });
}

Task<void> MainWindow::deliverFolderPick(std::weak_ptr<MainWindow> window, std::weak_ptr<WebView> asking,
                                         std::string folder,
                                         std::function<void(std::optional<std::vector<std::string>>)> completion) {
    // The page that asked is the only one that gets the pick: a window showing another page
    // meanwhile, or closed, ends the delivery. The window is not held while the folder is
    // read: closing it meanwhile drops the pick.
    auto target = [window, asking] {
        auto self = window.lock();
        auto view = asking.lock();
        return self && !self->closed_ && view == self->webView ? view : nullptr;
    };
    std::shared_ptr<WorkQueue> queue;
    if (auto self = window.lock()) queue = self->environment_.fileQueue;
    if (!queue || !target()) {
        completion(std::nullopt);
        co_return;
    }
    auto delivering = FolderPick::deliverFolder(*queue, folder, std::move(target));
    auto delivery = co_await std::move(delivering);
    using Outcome = FolderPick::Delivery::Outcome;
    if (delivery.outcome == Outcome::undescribable) {
        logLine("[shell] Folder pick of " + folder + " cannot be described: " + delivery.error);
    } else if (delivery.outcome == Outcome::tooLarge) {
        logLine("[shell] Folder pick of " + folder + " not handed to the page (unreadable or too large)");
    }
    if (delivery.outcome != Outcome::delivered) {
        completion(std::nullopt);
        co_return;
    }
    completion(std::move(delivery.files));
}

}  // namespace pellora
