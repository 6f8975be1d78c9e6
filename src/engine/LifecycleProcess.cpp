#include "engine/LifecycleProcess.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <system_error>

#include "base/Uuid.h"
#include "engine/DescendantTracker.h"
#include "engine/PauseUnlessExited.h"
#include "engine/UpdateError.h"
#include "engine/Utf8Lossy.h"

namespace pellora {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The work directory of one run, private to this user from its creation on: removed (with
// whatever is in it) when the run ends.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::filesystem::path& parent) : path_(parent / makeUuidString()) {
        std::filesystem::create_directories(parent);
        if (::mkdir(path_.c_str(), 0700) != 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot create " + path_.string());
        }
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    ~WorkDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path file(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void createEmptyFile(const std::filesystem::path& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::system_error(errno, std::generic_category(), "Cannot create " + path.string());
}

// The last kTailBytes of a file, decoded.
std::string readTail(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::system_error(errno, std::generic_category(), "Cannot read " + path.string());
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    const std::streamoff start =
        std::max<std::streamoff>(0, size - static_cast<std::streamoff>(LifecycleProcess::kTailBytes));
    file.seekg(start);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad()) throw std::system_error(EIO, std::generic_category(), "Cannot read " + path.string());
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return decodeUtf8Lossy(bytes);
}

struct Command {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    Environment environment;
    double timeout = 0;
};

// Hands the processes a run followed to whoever ends them after a cancellation, however
// the run ends.
class PublishesFollowed {
public:
    PublishesFollowed(const DescendantTracker& tracker, UpdateProcessTree::IdentitySet& out)
        : tracker_(tracker), out_(out) {}
    PublishesFollowed(const PublishesFollowed&) = delete;
    PublishesFollowed& operator=(const PublishesFollowed&) = delete;
    ~PublishesFollowed() { out_ = tracker_.followed(); }

private:
    const DescendantTracker& tracker_;
    UpdateProcessTree::IdentitySet& out_;
};

// The whole run on a worker of the utility queue; `followed` receives the processes it
// followed.
LifecycleProcess::Output runBlocking(const LifecycleProcess::Ports& ports, const Command& command,
                                     UpdateProcessTree::IdentitySet& followed, WorkContext& work) {
    WorkDirectory directory(ports.temporaryDirectory);
    const auto stdoutPath = directory.file("stdout");
    const auto stderrPath = directory.file("stderr");
    createEmptyFile(stdoutPath);
    createEmptyFile(stderrPath);

    LaunchSpec spec;
    spec.executable = command.executable.string();
    spec.arguments = command.arguments;
    spec.environment = command.environment;
    spec.standardOutput = StdioTarget::file(stdoutPath.string());
    spec.standardError = StdioTarget::file(stderrPath.string());
    DescendantTracker tracker(*ports.processTable);
    PublishesFollowed publishes(tracker, followed);
    auto child = ports.launcher->launch(spec);
    if (auto identity = ports.processTree->identity(child->pid())) tracker.follow(*identity);
    const auto deadline = work.uptime() + secondsDuration(command.timeout);

    std::optional<std::int32_t> status;
    while (!(status = child->terminationStatus())) {
        // Grandchildren are followed even after their parent exited: the set only grows.
        tracker.look();
        if (work.uptime() >= deadline) {
            try {
                ports.processTree->signal(tracker.followed(), SIGKILL);
            } catch (const std::exception&) {
            }
            if (!child->terminationStatus()) child->sendSignal(SIGKILL);
            throw updateError(LifecycleProcess::timeoutMessage(command.executable, command.arguments));
        }
        if (!pauseUnlessExited(*child, work, kPollInterval)) {
            tracker.look();  // what the child started since the last look is ended too
            throw CancelledError();
        }
    }
    LifecycleProcess::Output output;
    output.status = *status;
    output.stdout = readTail(stdoutPath);
    output.stderr = readTail(stderrPath);
    return output;
}

}  // namespace

LifecycleProcess::LifecycleProcess(Ports ports) : ports_(std::move(ports)) {}

std::string LifecycleProcess::timeoutMessage(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments) {
    const std::string name = arguments.empty() ? executable.filename().string() : arguments.front();
    return "Command timed out: " + name + ".";
}

Task<LifecycleProcess::Output> LifecycleProcess::run(std::filesystem::path executable,
                                                     std::vector<std::string> arguments,
                                                     Environment environment, double timeout) const {
    Command command{std::move(executable), std::move(arguments), std::move(environment), timeout};
    // The work shares everything it uses but the queue that runs it.
    Ports shared = ports_;
    shared.utilityQueue = nullptr;
    auto followed = std::make_shared<UpdateProcessTree::IdentitySet>();
    auto awaiter = offload(*ports_.utilityQueue, [shared = std::move(shared), command = std::move(command),
                                                  followed](WorkContext& work) {
        return runBlocking(shared, command, *followed, work);
    });
    std::optional<Output> output;
    try {
        output = co_await awaiter;
    } catch (const CancelledError&) {
    }
    if (!output) {
        // Cancelled: the work has wound down, so its followed set is complete. Nothing the
        // command started may outlive the await (a sync would delete files under it).
        auto ending = ports_.processTree->endCancelledRun(*ports_.utilityQueue, *followed);
        co_await std::move(ending);
        throw CancelledError();
    }
    co_return std::move(*output);
}

}  // namespace pellora
