/*
 * Reads a picked folder into the scripts that give the page its document, and drives their
 * delivery. `of` walks the folder with FolderWalk, which feeds FolderPickScripts. `deliverFolder`
 * runs that reading on a work queue; parts posted during the reading are pushed on the main loop
 * into a shared FolderPickPartQueue. finishDelivery runs the last script only once that queue
 * reports it is drained. A delivery's outcome stays pageGone unless its last script succeeds.
 */
#include "windows/FolderPick.h"

#include <fcntl.h>

#include <exception>
#include <memory>
#include <utility>

#include "base/EventLoop.h"
#include "base/Json.h"
#include "windows/FolderPickPartQueue.h"
#include "windows/FolderPickScripts.h"
#include "windows/FolderWalk.h"

namespace pellora {

namespace {

// Runs every script but the last through `parts`, one per turn of the main loop, then the
// last once they all have run: true when the page took it.
Task<bool> finishDelivery(std::shared_ptr<FolderPickPartQueue> parts, std::vector<std::string> scripts) {
    // Pushes every script except the last.
    for (std::size_t i = 0; i + 1 < scripts.size(); ++i) parts->push(std::move(scripts[i]));
    // The drained result is discarded, because the last script fails on its own when a part is
    // missing.
    co_await awaitCallback<bool>([&parts](std::function<void(bool)> resolve) { parts->whenDrained(std::move(resolve)); });
    co_return co_await awaitCallback<bool>([&](std::function<void(bool)> resolve) {
        // The target is asked again at this point, so a page that went away while parts drained
        // resolves false and the last script never runs.
        const auto view = parts->target()();
        if (!view) return resolve(false);
        // No arguments are passed. Success means only that the script reported no error.
        view->callAsyncJavaScript(scripts.back(), Json::object(), std::nullopt,
                                  [resolve](ScriptResult result) { resolve(!result.error); });
    });
}

}  // namespace

std::optional<FolderPick> FolderPick::of(const std::filesystem::path& folder, std::string& error,
                                         const PartScript& partScript, std::size_t partBytes,
                                         std::size_t maxFiles) {
    const auto root = folder.lexically_normal();
    // A trailing slash leaves an empty filename, so the parent is used instead: "/home/u/Photos/"
    // gives "Photos".
    const auto rootName = (root.has_filename() ? root : root.parent_path()).filename().string();
    FolderPick pick;
    FolderPickScripts writer(partBytes, partScript, pick.scripts);
    try {
        FolderWalk walk(root.string(), rootName, writer, pick.files, maxFiles);
        // An unreadable folder gives no entries.
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // When the open fails, the walk is skipped and the document finishes with no entries. When
        // read returns false, `error` stays empty, and deliverFolder maps that to tooLarge.
        if (fd >= 0 && !walk.read(fd, "")) {
            writer.abandon();
            return std::nullopt;
        }
        writer.finish(rootName);
    } catch (const std::exception& failure) {
        // The reason stored here makes deliverFolder report undescribable.
        error = failure.what();
        writer.abandon();
        return std::nullopt;
    }
    return pick;
}

Task<bool> FolderPick::deliver(std::vector<std::string> scripts, Target target) {
    // Every script except the last goes through a new queue, then the last one runs.
    co_return co_await finishDelivery(std::make_shared<FolderPickPartQueue>(std::move(target)), std::move(scripts));
}

Task<FolderPick::Delivery> FolderPick::deliverFolder(WorkQueue& queue, std::filesystem::path folder, Target target) {
    // The parts reach the main loop in the order they were written, before the reading's
    // end; none is run once this delivery is gone.
    auto parts = std::make_shared<FolderPickPartQueue>(std::move(target));
    // Runs on the reading thread. It holds the queue only weakly and posts each part to the main
    // loop, which pushes the parts in the order they were written.
    PartScript partScript = [weak = std::weak_ptr<FolderPickPartQueue>(parts)](std::string script) {
        EventLoop::main().postFromAnyThread([weak, script = std::move(script)]() mutable {
            if (const auto parts = weak.lock()) parts->push(std::move(script));
        });
    };
    auto reading = offload(queue, [folder = std::move(folder), partScript = std::move(partScript)] {
        std::pair<std::optional<FolderPick>, std::string> read;
        read.first = FolderPick::of(folder, read.second, partScript);
        return read;
    });
    auto [pick, error] = co_await reading;
    Delivery delivery;
    if (!pick) {
        // An empty error means the file limit was hit. Any other error is the reason the folder
        // could not be described.
        delivery.outcome = error.empty() ? Delivery::Outcome::tooLarge : Delivery::Outcome::undescribable;
        delivery.error = std::move(error);
        co_return delivery;
    }
    // A failed final script leaves the outcome at pageGone, with no files.
    if (!co_await finishDelivery(parts, std::move(pick->scripts))) co_return delivery;
    delivery.outcome = Delivery::Outcome::delivered;
    delivery.files = std::move(pick->files);
    co_return delivery;
}

}  // namespace pellora
