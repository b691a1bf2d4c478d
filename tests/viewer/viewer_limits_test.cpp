// The viewer server's limits at their edges, over raw loopback sockets: the
// request line, the headers' count and bytes, the connection cap, a chunked
// body, the budget of bodies held at once, the body's deadline counted from
// the request's start, the drain of a refused body, and how a path is
// decoded. Each limit passes at its value and refuses one past it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raw_http.hpp"
#include "running_viewer.hpp"
#include "viewer_server.hpp"

namespace {

using namespace lesion::test::raw_http;
using lesion::test::RunningViewer;
using lesion::viewer::ViewerOptions;
using Clock = std::chrono::steady_clock;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether the server has answered on `fd` within `ms`.
bool Answered(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// "GET /aaa... HTTP/1.1" of exactly `bytes` bytes, CR LF not counted.
std::string RequestLineOf(std::size_t bytes) {
    const std::string fixed = "GET / HTTP/1.1";
    return "GET /" + std::string(bytes - fixed.size(), 'a') + " HTTP/1.1\r\n";
}

// Header lines of exactly `bytes` bytes, CR LF included: Host, then `count`
// - 1 more, the last padded to the size.
std::string HeaderLinesOf(std::size_t count, std::size_t bytes) {
    std::string lines = "Host: 127.0.0.1\r\n";
    for (std::size_t i = 2; i < count; ++i) lines += "X-" + std::to_string(i) + ": v\r\n";
    const std::string start = "X-Fill: ";
    lines += start + std::string(bytes - lines.size() - start.size() - 2, 'f') + "\r\n";
    return lines;
}

TEST(ViewerLimits, RequestLineAndHeadersPassAtTheirCapsAndAreRefusedOnePast) {
    RunningViewer viewer(ViewerOptions{});
    const std::string get = "GET /api/examples HTTP/1.1\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a request line of 8,192 bytes", RequestLineOf(8192) + "Host: 127.0.0.1\r\n\r\n", 404},
        {"a request line of 8,193 bytes", RequestLineOf(8193) + "Host: 127.0.0.1\r\n\r\n", 414},
        {"100 headers", get + HeaderLinesOf(100, 4000) + "\r\n", 200},
        {"101 headers", get + HeaderLinesOf(101, 4000) + "\r\n", 431},
        {"16,384 bytes of headers", get + HeaderLinesOf(2, 16384) + "\r\n", 200},
        {"16,385 bytes of headers", get + HeaderLinesOf(2, 16385) + "\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Exchange(viewer.port(), c.request).status, c.status);
    }
}

// maxConnections open at once, exactly: with one fewer idle, a request is
// answered; with all of them idle, the next waits in the backlog until one
// closes.
TEST(ViewerLimits, ConnectionCapIsExact) {
    ViewerOptions options;
    options.maxConnections = 3;
    RunningViewer viewer(options);
    std::vector<int> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(Connect(viewer.port()));
        ASSERT_TRUE(SendAll(idle.back(), "GET /api/exam"));
    }
    EXPECT_EQ(Exchange(viewer.port(), Request("GET", "/api/examples")).status, 200);
    idle.push_back(Connect(viewer.port()));
    ASSERT_TRUE(SendAll(idle.back(), "GET /api/exam"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const int waiting = Connect(viewer.port());
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(SendAll(waiting, Request("GET", "/api/examples")));
    EXPECT_FALSE(Answered(waiting, 500)) << "a fourth connection was served";
    ::close(idle.front());
    EXPECT_TRUE(Answered(waiting, 3000));
    EXPECT_EQ(ReadReply(waiting).status, 200);
    ::close(waiting);
    for (std::size_t i = 1; i < idle.size(); ++i) ::close(idle[i]);
}

std::string Chunked(std::size_t bytes) {
    std::string body;
    for (std::size_t sent = 0; sent < bytes;) {
        const std::size_t n = std::min<std::size_t>(4096, bytes - sent);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        body += size + std::string(n, 'x') + "\r\n";
        sent += n;
    }
    return body + "0\r\n\r\n";
}

TEST(ViewerLimits, ChunkedBodyOverTheLimitIsRefused) {
    ViewerOptions options;
    options.maxBodyBytes = 65536;
    RunningViewer viewer(options);
    const std::string head = "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // At the limit the body is read (and is no image); one byte more is 413.
    EXPECT_EQ(Exchange(viewer.port(), head + Chunked(65536)).status, 415);
    EXPECT_EQ(Exchange(viewer.port(), head + Chunked(65537)).status, 413);
}

// Bodies held at once are bounded over all connections: two bodies of the
// budget's half are held, a third waits for neither and gets 503, and once
// one is answered the next is taken.
TEST(ViewerLimits, BodiesHeldAtOnceStayWithinTheirBudget) {
    ViewerOptions options;
    options.maxBodyBytes = 1 << 20;
    options.maxBufferedBodyBytes = 2 << 20;
    RunningViewer viewer(options);
    const auto start = [&](std::size_t length) {
        const int fd = Connect(viewer.port());
        SendAll(fd, "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) +
                        "\r\n\r\nxx");
        return fd;
    };
    const int first = start(1 << 20), second = start(1 << 20);
    EXPECT_FALSE(Answered(first, 200));
    EXPECT_FALSE(Answered(second, 0));
    const int third = start(1);
    const Reply refused = ReadReply(third, std::chrono::seconds(3));
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.head.find("Retry-After: 1"), std::string::npos) << refused.head;
    ::close(third);
    ASSERT_TRUE(SendAll(first, std::string((1 << 20) - 2, 'x')));
    EXPECT_EQ(ReadReply(first).status, 415);  // the whole body, no image
    EXPECT_EQ(Exchange(viewer.port(), Request("POST", "/api/preview", std::string(1 << 20, 'y'))).status, 415);
    ::close(first);
    ::close(second);
}

// The body's deadline counts from the connection, not from the end of the
// head: a head that took 1.2 s leaves the body 0.8 s of the 2 s.
TEST(ViewerLimits, BodyDeadlineCountsFromTheRequestsStart) {
    ViewerOptions options;
    options.headerTimeLimit = std::chrono::milliseconds(1500);
    options.requestTimeLimit = std::chrono::milliseconds(2000);
    RunningViewer viewer(options);
    const int fd = Connect(viewer.port());
    const auto start = Clock::now();
    const std::string head = "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";
    for (std::size_t i = 0; i < head.size(); i += 8) {
        ASSERT_TRUE(SendAll(fd, head.substr(i, 8)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 / (head.size() / 8 + 1)));
    }
    while (!Answered(fd, 100)) ASSERT_TRUE(SendAll(fd, "x") || SecondsSince(start) > 2.0);
    const double answered = SecondsSince(start);
    EXPECT_EQ(ReadReply(fd, std::chrono::seconds(2)).status, 408);
    EXPECT_GT(answered, 1.9);
    EXPECT_LT(answered, 2.6);
    ::close(fd);
}

// A body refused from its declared length while the client still sends it:
// the server reads on (drains) before it closes, so the client gets the 413
// rather than a reset.
TEST(ViewerLimits, RefusedBodyIsDrainedBeforeTheConnectionCloses) {
    ViewerOptions options;
    options.maxBodyBytes = 1 << 20;
    RunningViewer viewer(options);
    for (int round = 0; round < 5; ++round) {
        const int fd = Connect(viewer.port());
        ASSERT_TRUE(SendAll(fd, "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8388608\r\n\r\n"));
        // More than the socket buffers hold: sent while the server refuses.
        ASSERT_TRUE(SendAll(fd, std::string(4 << 20, 'x')));
        EXPECT_EQ(ReadReply(fd, std::chrono::seconds(5)).status, 413) << "round " << round;
        ::close(fd);
    }
}

// Heads that are not what they seem: each refused at once.
TEST(ViewerLimits, AmbiguousHeadsAreRefusedAtOnce) {
    RunningViewer viewer(ViewerOptions{});
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"two Host headers", "GET /api/examples HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n\r\n"},
        {"two Origin headers",
         "GET /api/examples HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\nOrigin: http://x.example\r\n\r\n"},
        {"lines ended by LF alone", "GET /api/examples HTTP/1.1\nHost: 127.0.0.1\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        const Reply r = Exchange(viewer.port(), c.request);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_LT(SecondsSince(start), 1.0);
    }
}

// A path's %XX escapes are decoded to its very end, a '+' in it stays a
// '+' (only a query's is a space), and a malformed escape is kept as it is.
TEST(ViewerLimits, PathsAreDecodedToTheirEndAndKeepTheirPlus) {
    ViewerOptions options;
    const std::string image = LESION_EXAMPLES_DIR "/benign_168.png";
    const std::string other = LESION_EXAMPLES_DIR "/benign_168_mask.png";
    options.examples = {{"a b", image, {1, 1, 8, 8}}, {"a+b", other, {1, 1, 8, 8}}};
    RunningViewer viewer(options);
    const Reply page = Exchange(viewer.port(), Request("GET", "/index.htm%6C"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos);
    const Reply plus = Exchange(viewer.port(), Request("GET", "/api/examples/a+b/image"));
    EXPECT_EQ(plus.status, 200);
    EXPECT_EQ(plus.body, ReadBytes(other));
    EXPECT_EQ(Exchange(viewer.port(), Request("GET", "/api/examples/a%20b/image")).body, ReadBytes(image));
    const Reply cut = Exchange(viewer.port(), Request("GET", "/api/examples/a%2/image"));
    EXPECT_EQ(cut.status, 404);
    EXPECT_NE(cut.body.find("no bundled example named a%2"), std::string::npos) << cut.body;
    const Reply end = Exchange(viewer.port(), Request("GET", "/index.html%"));
    EXPECT_EQ(end.status, 404);
}

}  // namespace
