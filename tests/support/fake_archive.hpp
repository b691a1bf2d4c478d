// A scripted HTTP server on a free loopback port, for answers no archive
// should send: each connection's request is read (head, and the body its
// Content-Length declares) and handed to the script, which writes whatever
// bytes it likes to the socket. One request per connection; the server
// stops with the object.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lesion::test {

// One background thread takes connections in turn: it reads a request, stores it, then runs the
// script on the same socket. Storing comes before answering, so a client that has its answer can
// already find its request in the list. The test's thread shares that list under a mutex and ends
// the loop through an atomic flag. Connections that fail while being read are closed without being
// stored or passed to the script.
struct FakeRequest {
    std::string method;
    std::string target;
    std::string head;  // the request line and headers
    std::string body;
};

class FakeArchive {
public:
    // `script(request, fd)` answers on the connection's socket.
    using Script = std::function<void(const FakeRequest&, int fd)>;

    explicit FakeArchive(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Value-initialisation leaves the port at 0, which lets the system pick a free one;
        // getsockname then reads back the number that url() needs.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last, since Run uses the listener and the other members at once.
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeArchive() {
        // The order matters: the flag ends the loop, the join waits for any connection still being
        // served, and only then can the listener be closed without the thread polling a dead
        // descriptor.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The thread holds this object's address, so it must be neither copied nor moved.
    FakeArchive(const FakeArchive&) = delete;
    FakeArchive& operator=(const FakeArchive&) = delete;

    std::string url(const std::string& path = "/dicom-web") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<FakeRequest> requests() const {
        // Returns a copy taken under the lock, so the caller can walk it while the thread appends.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // Writes all of `bytes`; false once the client has gone.
    static bool Send(int fd, const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // A complete answer with a Content-Length.
    static void Answer(int fd, int status, const std::string& contentType, const std::string& body,
                       const std::string& moreHeaders = "") {
        Send(fd, "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Type: " + contentType +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + moreHeaders +
                     "\r\n" + body);
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms timeout bounds how long an idle server takes to notice stop_.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            FakeRequest request;
            if (Read(fd, request)) {
                {
                    // The lock is released before the script runs, so a slow script does not block
                    // requests().
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                script_(request, fd);
            }
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
    }

    static bool Read(int fd, FakeRequest& request) {
        std::string raw;
        char buffer[65536];
        std::size_t end;
        while ((end = raw.find("\r\n\r\n")) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // The limit applies to each wait, so a silent client cannot hold up the thread, and
            // with it the destructor, forever.
            if (::poll(&p, 1, 5000) <= 0) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            raw.append(buffer, static_cast<std::size_t>(n));
        }
        request.head = raw.substr(0, end);
        // Bytes received past the blank line already belong to the body.
        request.body = raw.substr(end + 4);
        const auto space = request.head.find(' ');
        request.method = request.head.substr(0, space);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so 6 - 3 - 1 = 2 characters from 4 give
        // "/a".
        request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
        std::size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "}) {
            const auto at = request.head.find(name);
            // 16 is the length of either spelling with its colon and space.
            if (at != std::string::npos) length = std::strtoul(request.head.c_str() + at + 16, nullptr, 10);
        }
        while (request.body.size() < length) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<FakeRequest> requests_;
};

}  // namespace lesion::test
