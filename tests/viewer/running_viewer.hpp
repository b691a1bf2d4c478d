// A viewer answering on a free loopback port, on a thread of its own, for
// the tests that talk to it over a socket.
#pragma once

#include <thread>
#include <utility>

#include "viewer_server.hpp"

namespace lesion::test {

class RunningViewer {
public:
    explicit RunningViewer(viewer::ViewerOptions options) : server_(OnFreePort(std::move(options))) {
        port_ = server_.Bind();
        thread_ = std::thread([this] { server_.Serve(); });
    }
    ~RunningViewer() {
        server_.Stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    static viewer::ViewerOptions OnFreePort(viewer::ViewerOptions options) {
        options.port = 0;
        return options;
    }

    viewer::ViewerServer server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace lesion::test
