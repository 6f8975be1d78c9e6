#include "windows/FolderPick.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "base/EventLoop.h"
#include "base/Json.h"

namespace pellora {

namespace {

// Every pick's parts wait in the page under a key of their own, so that two picks delivered
// at once never mix.
std::atomic<std::uint64_t> nextPickKey{1};

// Writes the document's entries into parts of whole entries, each a JSON array, and the
// scripts that carry them. The page parses each part as it arrives: a JSON text is read far
// faster than a script literal of the same objects, and the parts before the last are
// parsed while the rest are still being read.
class PartWriter {
public:
    PartWriter(std::size_t partBytes, const FolderPick::PartScript& partScript, std::vector<std::string>& scripts)
        : key_("const key = Symbol.for('pellora.folderPick." + std::to_string(nextPickKey++) + "');\n"),
          partBytes_(partBytes), partScript_(partScript), scripts_(scripts) {}

    // Adds an entry; the texts are escaped, which throws for a name that is not UTF-8.
    void add(const std::string& name, std::int64_t size, std::int64_t mtimeMs, const std::string& relativePath) {
        if (part_.size() > 1 && part_.size() >= partBytes_) closePart();
        if (part_.size() > 1) part_ += ',';
        part_ += R"({"name":)";
        part_ += Json(name).dump();
        part_ += R"(,"size":)";
        part_ += std::to_string(size);
        part_ += R"(,"mtimeMs":)";
        part_ += std::to_string(mtimeMs);
        part_ += R"(,"relativePath":)";
        part_ += Json(relativePath).dump();
        part_ += '}';
    }

    // The last script: its part, and the document put together.
    void finish(const std::string& rootName) {
        const std::string count = std::to_string(closed_ + 1);
        scripts_.push_back(firstLine() + "const rootName = " + Json(rootName).dump() + ";\n" + key_ +
                           "const parts = window[key] || [];\n"
                           "delete window[key];\n"
                           "parts[" + count + " - 1] = JSON.parse(part);\n"
                           "if (parts.length !== " + count + " || parts.includes(undefined))\n"
                           "    throw new Error('The folder pick reached the page incomplete.');\n"
                           "window.__PELLORA_LAST_FOLDER_PICK__ = {rootName, entries: parts.flat()};");
    }

    // Takes the parts already handed over back out of the page.
    void abandon() {
        if (closed_ > 0 && partScript_) partScript_(key_ + "delete window[key];");
    }

private:
    std::string firstLine() {
        part_ += ']';
        std::string line = "const part = " + Json(part_).dump() + ";\n";
        part_ = "[";
        return line;
    }

    void closePart() {
        std::string script = firstLine() + key_ + "(window[key] || (window[key] = []))[" + std::to_string(closed_++) +
                             "] = JSON.parse(part);";
        if (partScript_) partScript_(std::move(script));
        else scripts_.push_back(std::move(script));
    }

    const std::string key_;
    const std::size_t partBytes_;
    const FolderPick::PartScript& partScript_;
    std::vector<std::string>& scripts_;
    std::string part_ = "[";
    std::size_t closed_ = 0;
};

// Reads a folder's tree through directory descriptors, each entry's type from the listing
// and its attributes relative to its directory: no path is looked up from the root again.
class FolderWalk {
public:
    FolderWalk(std::string rootPath, std::string rootName, PartWriter& writer, std::vector<std::string>& files)
        : rootPath_(std::move(rootPath)), rootName_(std::move(rootName)), writer_(writer), files_(files) {
        if (rootPath_.empty() || rootPath_.back() != '/') rootPath_ += '/';
    }

    // Reads the directory open at `fd` (and closes it), its entries in the order of their
    // names' bytes, going into each folder as it is met. False once there are too many files.
    bool read(int fd, const std::string& relative) {
        // Closed however the read ends, a name that cannot be described included.
        const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(fd), ::closedir);
        if (!directory) {
            ::close(fd);
            return true;
        }
        std::vector<std::pair<std::string, unsigned char>> entries;
        while (const dirent* entry = ::readdir(directory.get())) {
            // Hidden entries, and with them "." and "..", are skipped.
            if (entry->d_name[0] != '.') entries.emplace_back(entry->d_name, entry->d_type);
        }
        std::sort(entries.begin(), entries.end());
        bool withinLimit = true;
        for (auto it = entries.begin(); withinLimit && it != entries.end(); ++it)
            withinLimit = visit(::dirfd(directory.get()), it->first, it->second, relative);
        return withinLimit;
    }

private:
    bool visit(int fd, const std::string& name, unsigned char type, const std::string& relative) {
        struct stat attributes {};
        bool haveAttributes = false;
        if (type == DT_UNKNOWN) {
            haveAttributes = ::fstatat(fd, name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) == 0;
            type = !haveAttributes               ? DT_UNKNOWN
                   : S_ISDIR(attributes.st_mode) ? DT_DIR
                   : S_ISREG(attributes.st_mode) ? DT_REG
                                                 : DT_LNK;
        }
        if (type == DT_DIR) {
            // A folder that cannot be opened (no permission, gone meanwhile) is skipped.
            const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            return inner < 0 || read(inner, relative + name + "/");
        }
        // Symbolic links are never followed, whatever they point at; other kinds are no files.
        if (type != DT_REG) return true;
        if (files_.size() == FolderPick::kMaxFiles) return false;
        if (!haveAttributes) haveAttributes = ::fstatat(fd, name.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) == 0;
        std::int64_t size = -1, mtimeMs = 0;
        if (haveAttributes) {
            size = static_cast<std::int64_t>(attributes.st_size);
            mtimeMs = static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1'000'000;
        }
        const std::string path = relative + name;
        writer_.add(name, size, mtimeMs, rootName_ + "/" + path);
        files_.push_back(rootPath_ + path);
        return true;
    }

    std::string rootPath_;
    const std::string rootName_;
    PartWriter& writer_;
    std::vector<std::string>& files_;
};

// The parts the reading thread hands over, run in the page one per turn of the main loop:
// parts that arrive together must not hold the loop together. Main thread only.
class PartQueue : public std::enable_shared_from_this<PartQueue> {
public:
    explicit PartQueue(FolderPick::Target target) : target_(std::move(target)) {}

    const FolderPick::Target& target() const { return target_; }

    void push(std::string script) {
        waiting_.push_back(std::move(script));
        if (!pumping_) {
            pumping_ = true;
            postPump();
        }
    }

    // Resolves once every part handed over so far has been run.
    void whenDrained(std::function<void(bool)> resolve) {
        if (!pumping_) return resolve(true);
        drained_ = std::move(resolve);
    }

private:
    void postPump() {
        EventLoop::main().post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->pump();
        });
    }

    void pump() {
        if (waiting_.empty()) {
            pumping_ = false;
            if (auto drained = std::exchange(drained_, nullptr)) drained(true);
            return;
        }
        const std::string script = std::move(waiting_.front());
        waiting_.pop_front();
        // A page gone meanwhile gets nothing; the last script then finds no view either.
        if (const auto view = target_()) view->callAsyncJavaScript(script, Json::object(), std::nullopt, nullptr);
        postPump();
    }

    FolderPick::Target target_;
    std::deque<std::string> waiting_;
    bool pumping_ = false;
    std::function<void(bool)> drained_;
};

}  // namespace

std::optional<FolderPick> FolderPick::of(const std::filesystem::path& folder, std::string& error,
                                         const PartScript& partScript, std::size_t partBytes) {
    const auto root = folder.lexically_normal();
    const auto rootName = (root.has_filename() ? root : root.parent_path()).filename().string();
    FolderPick pick;
    PartWriter writer(partBytes, partScript, pick.scripts);
    try {
        FolderWalk walk(root.string(), rootName, writer, pick.files);
        // An unreadable folder gives no entries.
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !walk.read(fd, "")) {
            writer.abandon();
            return std::nullopt;
        }
        writer.finish(rootName);
    } catch (const std::exception& failure) {
        error = failure.what();
        writer.abandon();
        return std::nullopt;
    }
    return pick;
}

Task<bool> FolderPick::deliver(std::vector<std::string> scripts, Target target) {
    for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
        auto view = target();
        if (!view) co_return false;
        view->callAsyncJavaScript(scripts[i], Json::object(), std::nullopt, nullptr);
        view.reset();
        co_await awaitCallback<bool>([](std::function<void(bool)> resolve) {
            EventLoop::main().post([resolve = std::move(resolve)] { resolve(true); });
        });
    }
    co_return co_await awaitCallback<bool>([&](std::function<void(bool)> resolve) {
        auto view = target();
        if (!view) return resolve(false);
        view->callAsyncJavaScript(scripts.back(), Json::object(), std::nullopt,
                                  [resolve](ScriptResult result) { resolve(!result.error); });
    });
}

Task<FolderPick::Delivery> FolderPick::deliverFolder(WorkQueue& queue, std::filesystem::path folder, Target target) {
    // The parts reach the main loop in the order they were written, before the reading's
    // end; none is run once this delivery is gone.
    auto parts = std::make_shared<PartQueue>(std::move(target));
    PartScript partScript = [weak = std::weak_ptr<PartQueue>(parts)](std::string script) {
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
    co_await awaitCallback<bool>([&parts](std::function<void(bool)> resolve) { parts->whenDrained(std::move(resolve)); });
    Delivery delivery;
    if (!pick) {
        delivery.outcome = error.empty() ? Delivery::Outcome::tooLarge : Delivery::Outcome::undescribable;
        delivery.error = std::move(error);
        co_return delivery;
    }
    if (!co_await deliver(std::move(pick->scripts), parts->target())) co_return delivery;
    delivery.outcome = Delivery::Outcome::delivered;
    delivery.files = std::move(pick->files);
    co_return delivery;
}

}  // namespace pellora
