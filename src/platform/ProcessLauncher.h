// Starts child processes by absolute path with an argument list, an environment and a
// working directory, with their standard streams tied to the null device, a file or a
// pipe. Safe on any thread;
// owned by main() (or a test) and shared by the runners of child processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

using Environment = std::map<std::string, std::string>;

// Where one standard stream of the child goes.
struct StdioTarget {
    enum class Kind { null, file, pipe };
    Kind kind = Kind::null;
    std::string path;  // kind == file: opened for appending

    static StdioTarget nullDevice() { return {}; }
    static StdioTarget file(std::string path) { return {Kind::file, std::move(path)}; }
    static StdioTarget pipe() { return {Kind::pipe, {}}; }
};

struct LaunchSpec {
    std::string executable;  // absolute path
    std::vector<std::string> arguments;
    std::optional<Environment> environment;  // absent: inherit the application's
    StdioTarget standardOutput;
    StdioTarget standardError;
    StdioTarget standardInput;  // the null device or a pipe; a file is not offered for input
    std::optional<std::string> workingDirectory;  // absent: the application's
};

// A launched child. Destroying it never kills the child; one that was not waited for is
// still reaped when it exits. Children inherit no descriptors beyond the three standard
// streams.
class ChildProcess {
public:
    enum class Stream { standardOutput, standardError };
    virtual ~ChildProcess() = default;

    virtual std::int32_t pid() const = 0;
    // Non-blocking: the termination status once the child exited (its exit code, or the
    // number of the signal that ended it), absent while it runs.
    virtual std::optional<std::int32_t> terminationStatus() = 0;
    // Blocks until the child exited; returns its termination status.
    virtual std::int32_t waitUntilExit() = 0;
    // Blocks until the child exited or `limit` passed, whichever comes first; true when it
    // exited (its status is then ready for terminationStatus).
    virtual bool waitForExit(std::chrono::microseconds limit) = 0;
    // Signals the child unless it has already been waited for (its id may be reused then).
    virtual void sendSignal(int signal) = 0;
    // Blocks until some data of a piped stream is available; empty at end of file. Each
    // stream may be read by its own thread.
    virtual std::string readAvailable(Stream stream) = 0;
    // Wakes every blocked readAvailable, which then reports end of file, as does every later
    // read, and every blocked or later writeInput, which then fails: for a reader or writer
    // whose result nobody awaits any more. Any thread.
    virtual void stopReading() = 0;
    // Blocks until all of `bytes` went into the piped standard input. False when the input
    // is not a pipe or already closed, the child closed its end, or stopReading was called.
    // One thread at a time; a child that stopped reading never raises SIGPIPE here.
    virtual bool writeInput(std::string_view bytes) = 0;
    // Closes the piped standard input, so the child reads end of file. False when it was
    // not open or closing failed.
    virtual bool closeInput() = 0;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Throws pellora::Error when the child cannot be started (missing or unusable file).
    virtual std::unique_ptr<ChildProcess> launch(const LaunchSpec& spec) = 0;
};

}  // namespace pellora
