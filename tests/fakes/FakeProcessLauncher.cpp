/*
 * Plays scripted child processes for tests. launch records the spec and an empty input slot, then
 * takes a Script from respond, else from the scripts map by executable, else a default Script. It
 * throws the script's launchError or appends the script's output to file-bound targets. It then
 * returns a FakeChild that answers status, signals, piped reads and standard-input writes from its
 * script. Each child writes back into the launcher's records by its launch index, so the launcher
 * must outlive its children.
 */
#include "FakeProcessLauncher.h"

#include <csignal>
#include <fstream>
#include <utility>

namespace pellora {

namespace {

void writeIfFile(const StdioTarget& target, const std::string& text) {
    if (target.kind != StdioTarget::Kind::file) return;
    // Opens in append mode, so output from several launches aimed at one file accumulates. Pipe
    // targets receive nothing here.
    std::ofstream file(target.path, std::ios::binary | std::ios::app);
    file << text;
}

class FakeChild final : public ChildProcess {
public:
    FakeChild(FakeProcessLauncher& owner, FakeProcessLauncher::Script script, std::size_t launch)
        : owner_(owner), script_(std::move(script)), launch_(launch) {
        // Piped output is handed out once: readAvailable moves it out, so a second read of the
        // same stream returns empty.
        pending_[0] = script_.standardOutput;
        pending_[1] = script_.standardError;
    }
    std::int32_t pid() const override { return script_.pid; }
    std::optional<std::int32_t> terminationStatus() override {
        if (killedBy_) return killedBy_;
        // exitsInWait counts timed waits. With 2, the first waitForExit still sees the child
        // running and the second sees it exit, because waits_ is then 2.
        if (script_.runsUntilKilled || waits_ < script_.exitsInWait) return std::nullopt;
        return script_.status;
    }
    // Never advances waits_, so a child still running returns -1 here instead of blocking.
    std::int32_t waitUntilExit() override { return terminationStatus().value_or(-1); }
    // Takes no time: the caller's work clock is what moves in a test.
    bool waitForExit(std::chrono::microseconds) override {
        ++waits_;
        return terminationStatus().has_value();
    }
    void sendSignal(int signal) override {
        owner_.childSignals.emplace_back(script_.pid, signal);
        // SIGTERM ends the child unless ignoresTerm is set, and other signals are only recorded.
        // The termination status then becomes the signal number.
        if (signal == SIGKILL || (signal == SIGTERM && !script_.ignoresTerm)) killedBy_ = signal;
    }
    std::string readAvailable(Stream stream) override {
        if (stoppedReading_) return {};
        return std::exchange(pending_[stream == Stream::standardOutput ? 0 : 1], std::string());
    }
    void stopReading() override { stoppedReading_ = true; }
    bool writeInput(std::string_view bytes) override {
        auto& input = owner_.inputs[launch_];
        // Writing is refused after stopReading, after closeInput, when the script refuses input,
        // or when the launch did not give the child a piped standard input.
        if (stoppedReading_ || input.closed || script_.refusesInput ||
            owner_.launches[launch_].standardInput.kind != StdioTarget::Kind::pipe) {
            return false;
        }
        input.written.append(bytes);
        return true;
    }
    bool closeInput() override {
        auto& input = owner_.inputs[launch_];
        if (input.closed || owner_.launches[launch_].standardInput.kind != StdioTarget::Kind::pipe) return false;
        input.closed = true;
        return true;
    }

private:
    FakeProcessLauncher& owner_;
    FakeProcessLauncher::Script script_;
    std::string pending_[2];
    std::size_t launch_;
    std::optional<std::int32_t> killedBy_;
    bool stoppedReading_ = false;
    int waits_ = 0;
};

}  // namespace

std::vector<LaunchSpec> FakeProcessLauncher::launchesOf(const std::string& executable) const {
    std::vector<LaunchSpec> found;
    for (const auto& spec : launches) {
        if (spec.executable == executable) found.push_back(spec);
    }
    return found;
}

std::unique_ptr<ChildProcess> FakeProcessLauncher::launch(const LaunchSpec& spec) {
    launches.push_back(spec);
    inputs.emplace_back();
    Script script;
    if (respond) {
        script = respond(spec);
    } else if (auto found = scripts.find(spec.executable); found != scripts.end()) {
        script = found->second;
    }
    if (script.launchError) throw *script.launchError;
    writeIfFile(spec.standardOutput, script.standardOutput);
    writeIfFile(spec.standardError, script.standardError);
    // The index is launches.size() - 1, which ties this child to the spec and input record just
    // pushed.
    return std::make_unique<FakeChild>(*this, std::move(script), launches.size() - 1);
}

}  // namespace pellora
