// A loopback HTTP server that answers every request with one page, each connection on its
// own thread, so the engine's speculative connections never hold up a load (as they would
// on a server that takes one connection at a time). Lives for the whole bench run.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace pellora::bench {

class PageServer {
public:
    explicit PageServer(std::string body, std::string contentType = "text/html")
        : body_(std::move(body)), contentType_(std::move(contentType)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        origin_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        std::thread([fd = listener_, body = body_, type = contentType_] {
            for (int client; (client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                std::thread(answer, client, std::cref(body), std::cref(type)).detach();  // both live as long as this loop
        }).detach();
    }
    const std::string& origin() const { return origin_; }
    std::string url() const { return origin_ + "/page"; }

private:
    static void answer(int client, const std::string& body, const std::string& contentType) {
        std::string head;
        char buffer[4096];
        pollfd fd{client, POLLIN, 0};
        while (head.find("\r\n\r\n") == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
                for (std::size_t sent = 0; sent < body.size();) {
                    const ssize_t count = ::send(client, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
                    if (count <= 0) break;
                    sent += static_cast<std::size_t>(count);
                }
            }
        }
        ::close(client);
    }

    std::string body_;
    std::string contentType_;
    int listener_ = -1;
    std::string origin_;
};

}  // namespace pellora::bench
