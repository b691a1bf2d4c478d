// `lesion-contour serve` (4 workers) against hostile local clients: more
// slow clients than workers in each phase of a request, heads far over the
// caps, and images whose header understates what decoding them would cost.
// Good clients must be answered meanwhile, and each hostile request must
// cost the server little memory, measured as the growth of its peak
// resident size around that request alone.
//
// Run by tools/viewer/test-viewer.sh, not by ctest: its memory figures mean
// nothing under the sanitizers. About 20 s.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "raw_http.hpp"
#include "served_tool.hpp"

namespace {

using namespace lesion::test::raw_http;
using Clock = std::chrono::steady_clock;
using lesion::test::ServedTool;

constexpr int kSlowClients = 12;  // three times the server's workers

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Big16(std::size_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Little16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Little32(std::uint32_t v) { return Little16(v & 0xFFFF) + Little16(v >> 16); }

class HostileClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new ServedTool(lesion::test::StartServedTool()); }
    static void TearDownTestSuite() {
        lesion::test::StopServedTool(*server_);
        delete server_;
    }
    static int Port() { return server_->port; }

    // The growth of the server's peak resident size while `attack` runs.
    static double PeakGrowthMiB(const std::function<void()>& attack) {
        const double before = lesion::test::StatusMiB(server_->pid, "VmRSS:");
        EXPECT_TRUE(lesion::test::ResetPeakResident(server_->pid));
        attack();
        return lesion::test::StatusMiB(server_->pid, "VmHWM:") - before;
    }

    // A good request, the example list or an outline (which takes a
    // worker), and how long its answer took.
    static std::pair<int, double> TimedGoodRequest(bool outline = false) {
        static const std::string image = ReadBytes(LESION_EXAMPLES_DIR "/benign_168.png");
        const std::string request = outline ? Request("POST", "/api/outline?x=153&y=139&width=216&height=124", image)
                                            : Request("GET", "/api/examples");
        const auto start = Clock::now();
        const Reply r = Exchange(Port(), request);
        return {r.status, std::chrono::duration<double>(Clock::now() - start).count()};
    }

    static ServedTool* server_;
};

ServedTool* HostileClients::server_ = nullptr;

// Twelve clients send the start of a request and then a byte every 250 ms,
// stopping in the request line, in the headers, or in the body. Each good
// request meanwhile is answered within 2 s; the slow ones in the head get a
// 408 once the head's 5 s have passed.
TEST_F(HostileClients, SlowClientsInEveryPhaseLeaveOthersServed) {
    struct Phase {
        const char* what;
        std::string start;
        bool headDeadline;  // cut off at 5 s (the body's limit is 20 s)
    };
    const std::vector<Phase> phases = {
        {"request line", "GET /api/exam", true},
        {"headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", true},
        {"body", "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n", false},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        std::vector<int> slow;
        for (int i = 0; i < kSlowClients; ++i) {
            const int fd = Connect(Port());
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(SendAll(fd, phase.start));
            slow.push_back(fd);
        }
        const auto began = Clock::now();
        std::atomic<bool> stop{false};
        std::thread trickler([&] {
            while (!stop) {
                for (const int fd : slow) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 0) == 0) SendAll(fd, "a");  // not yet answered
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        double slowest = 0.0;
        for (int i = 0; i < 5; ++i) {
            const auto [status, seconds] = TimedGoodRequest(i % 2 == 1);
            EXPECT_EQ(status, 200);
            EXPECT_LT(seconds, 2.0);
            slowest = std::max(slowest, seconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        std::printf("%d slow clients in the %s: good requests answered in at most %.1f ms\n", kSlowClients,
                    phase.what, slowest * 1000.0);
        if (phase.headDeadline) {
            std::this_thread::sleep_until(began + std::chrono::milliseconds(5600));
            stop = true;
            trickler.join();
            for (const int fd : slow) EXPECT_EQ(ReadReply(fd, std::chrono::seconds(2)).status, 408);
        } else {
            stop = true;
            trickler.join();
        }
        for (const int fd : slow) ::close(fd);
    }
}

// Sends `total` bytes made by `piece` (the bytes from an offset) in blocks,
// stopping once the server answers or closes; returns the answer.
Reply Flood(int port, std::size_t total, const std::function<std::string(std::size_t)>& piece) {
    const int fd = Connect(port);
    if (fd < 0) return {};
    for (std::size_t sent = 0; sent < total;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 0) break;
        const std::string block = piece(sent);
        if (!SendAll(fd, block)) break;
        sent += block.size();
    }
    const Reply reply = ReadReply(fd, std::chrono::seconds(10));
    ::close(fd);
    return reply;
}

// A request line of 200 MiB without its end, and 20,000 headers of 1 KB:
// refused at their caps, before the server holds more than a few kilobytes
// of them.
TEST_F(HostileClients, OversizedHeadsAreRefusedAtTheirCaps) {
    const std::string line = "GET /" + std::string(65536 - 5, 'a');
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string header = "X-Filler: " + std::string(1012, 'v') + "\r\n";  // 1,024 bytes
    struct Case {
        const char* what;
        std::size_t total;
        std::function<std::string(std::size_t)> piece;
        int status;
    };
    const std::vector<Case> cases = {
        {"a 200 MiB request line", std::size_t{200} << 20,
         [&](std::size_t at) { return at == 0 ? line : std::string(65536, 'a'); }, 414},
        {"20,000 headers of 1 KB", start.size() + 20000 * header.size() + 2,
         [&](std::size_t at) {
             std::string block = at == 0 ? start : "";
             for (int i = 0; i < 64; ++i) block += header;
             return block;
         },
         431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply;
        const double growth = PeakGrowthMiB([&] { reply = Flood(Port(), c.total, c.piece); });
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_LT(growth, 32.0);
        std::printf("%s: HTTP %d, server peak +%.1f MiB\n", c.what, reply.status, growth);
        EXPECT_EQ(TimedGoodRequest().first, 200);
    }
}

// 32 clients each send all but the last byte of a 31 MiB body: the server
// holds no more than its budget of bodies (320 MiB: one upload of a cine
// beside two images), refuses the rest with 503, and serves others
// meanwhile.
TEST_F(HostileClients, UnfinishedBodiesAreHeldWithinTheirBudget) {
    constexpr std::size_t kBody = std::size_t{31} << 20;
    std::vector<int> clients;
    int refused = 0;
    const double growth = PeakGrowthMiB([&] {
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) {
            const int fd = Connect(Port());
            ASSERT_GE(fd, 0);
            SendAll(fd, "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBody) +
                            "\r\n\r\n");
            for (std::size_t sent = 0; sent + block.size() < kBody; sent += block.size()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) != 0 || !SendAll(fd, block)) break;  // refused
            }
            clients.push_back(fd);
        }
        EXPECT_EQ(TimedGoodRequest().first, 200);
    });
    for (const int fd : clients) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && ReadReply(fd, std::chrono::seconds(1)).status == 503) ++refused;
        ::close(fd);
    }
    std::printf("32 unfinished 31 MiB bodies: %d refused with 503, server peak +%.1f MiB\n", refused, growth);
    EXPECT_GE(refused, 21);
    EXPECT_LT(growth, 400.0);
}

// Files whose header shows a small or acceptable image while decoding them
// would take gigabytes or give what the library cannot take.
TEST_F(HostileClients, CraftedImagesAreRefusedBeforeDecoding) {
    // A 16 x 16 JPEG whose frame claims 32768 x 32768, hidden from a naive
    // header walk behind a stuffed zero and a false segment length that
    // lands on a 16 x 16 frame after the end of the image.
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(90, 120, 150)), encoded));
    std::string jpeg(encoded.begin(), encoded.end());
    const std::size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    const std::string smallFrame = jpeg.substr(sof, 2 + 17);
    std::string rest = jpeg.substr(2);
    rest.replace(sof - 2 + 5, 4, Big16(32768) + Big16(32768));
    const std::string hiddenJpeg = std::string("\xFF\xD8\xFF\x00", 4) + Big16(rest.size()) + rest + smallFrame;

    // A 16 x 16 TIFF of one 16384 x 16368 tile; a 4096 x 4096 TIFF of 64-bit
    // floating-point samples.
    const auto tiff = [](std::uint32_t side, unsigned bits, unsigned format, std::uint32_t tileW, std::uint32_t tileH) {
        const std::vector<std::pair<unsigned, std::uint32_t>> entries = {
            {256, side}, {257, side}, {258, bits}, {259, 1}, {262, 1}, {277, 1}, {322, tileW}, {323, tileH},
            {324, 200}, {325, 1}, {339, format}};
        std::string t = std::string("II*\0", 4) + Little32(8) + Little16(static_cast<unsigned>(entries.size()));
        for (const auto& [tag, value] : entries) t += Little16(tag) + Little16(4) + Little32(1) + Little32(value);
        return t + Little32(0) + std::string(4096, '\0');
    };
    const std::string bigTile = tiff(16, 8, 1, 16384, 16368);
    const std::string float64 = tiff(4096, 64, 3, 4096, 4096);

    ASSERT_TRUE(cv::imencode(".png", cv::Mat(4096, 4096, CV_16UC3, cv::Scalar(1000, 2000, 3000)), encoded));
    const std::string deepPng(encoded.begin(), encoded.end());

    const std::vector<std::tuple<const char*, std::string, int>> cases = {
        {"a JPEG frame behind a stuffed zero", hiddenJpeg, 413},
        {"a TIFF tile far larger than its image", bigTile, 415},
        {"a 4096 x 4096 TIFF of 64-bit floats", float64, 415},
        {"a 4096 x 4096 16-bit PNG", deepPng, 415},
    };
    for (const auto& [what, bytes, status] : cases) {
        SCOPED_TRACE(what);
        Reply reply;
        const double growth = PeakGrowthMiB(
            [&] { reply = Exchange(Port(), Request("POST", "/api/outline?x=1&y=1&width=8&height=8", bytes)); });
        EXPECT_EQ(reply.status, status) << reply.body;
        EXPECT_LT(growth, 96.0);
        std::printf("%s: HTTP %d, server peak +%.1f MiB (body %zu bytes)\n", what, reply.status, growth, bytes.size());
    }
}

// OpenCV's own pixel limit is the viewer's in the serving process.
TEST_F(HostileClients, DecoderPixelLimitIsSet) {
    std::istringstream environ(ReadBytes("/proc/" + std::to_string(server_->pid) + "/environ"));
    std::vector<std::string> variables;
    for (std::string v; std::getline(environ, v, '\0');) variables.push_back(v);
    EXPECT_NE(std::find(variables.begin(), variables.end(), "OPENCV_IO_MAX_IMAGE_PIXELS=16777216"), variables.end());
}

}  // namespace
