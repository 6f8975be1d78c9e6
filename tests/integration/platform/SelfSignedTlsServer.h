// A TLS server on loopback with a freshly made self-signed certificate, and the small
// real-time helpers it needs. For tests of clients that must refuse untrusted Engines.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "integration/platform/ScriptedHttpServer.h"
#include "integration/platform/TempHome.h"

extern char** environ;

namespace pellora::testing {

using namespace std::chrono_literals;

inline bool waitInRealTime(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
}

// Runs a program by absolute path with its output discarded; returns its id.
inline pid_t launch(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int exitStatusOf(pid_t pid) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

inline int unusedPort() {
    ScriptedHttpServer server;
    return server.port();  // closed again when `server` goes
}

inline bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A TLS server on 127.0.0.1 with a freshly made self-signed certificate (the system's
// openssl tool, so the test needs no TLS code of its own). Stopped when destroyed.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer() {
        const auto cert = certificatePath();
        const auto key = (dir_.path() / "key.pem").string();
        const pid_t maker = launch({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                                    "-subj", "/CN=127.0.0.1", "-days", "1", "-addext",
                                    "subjectAltName=IP:127.0.0.1"});
        if (maker < 0 || exitStatusOf(maker) != 0) return;
        port_ = unusedPort();
        pid_ = launch({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                       cert, "-key", key, "-www"});
        if (pid_ > 0) waitInRealTime([this] { return accepts(port_); });
    }
    ~SelfSignedTlsServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        exitStatusOf(pid_);
    }
    bool ready() const { return pid_ > 0 && accepts(port_); }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    // The server's certificate in PEM form; a client that trusts it accepts the server.
    std::string certificatePath() const { return (dir_.path() / "cert.pem").string(); }

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace pellora::testing
