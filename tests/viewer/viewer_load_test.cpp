// `lesion-contour serve` under load on loopback: many requests, many at once,
// good and malformed mixed. Every good request must get the answer it got
// during the warm-up, every malformed one its 4xx; the server's resident
// memory after the load must stay within 10 % of its memory after the
// warm-up; the whole run must end within its time bound.
//
//   viewer_load_test [--requests N] [--concurrency C] [--report FILE]
//
// Prints (and with --report writes) the request count, failures, latency
// percentiles and memory figures. Exit status 0 when every rule held.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "served_tool.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One request the load repeats and the status it must get. points stays empty until the warm-up in
// main fills it for the outline kinds; the load threads then read the kinds without a lock, so
// nothing may change them once Run has started.
struct Kind {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    int status;
    bool outline;               // a good outline request: its points are checked
    nlohmann::json points = {};  // its answer in the warm-up
};

std::string Query(int x, int y, int w, int h) {
    return "?x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&width=" + std::to_string(w) +
           "&height=" + std::to_string(h);
}

// Builds a PNG that ends after its header chunk: the 8-byte signature, the chunk length 13 and the
// type IHDR, then both sizes with the highest byte first, so 9000 goes in as 00 00 23 28. No pixel
// data follows, so a refusal for size has to come from the claimed sizes alone.
std::string PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    // Bit depth 8 and colour type 2, three zero bytes, and four zero bytes in the place of the
    // checksum. The length 9 is given because the literal holds zero bytes, at which the plain
    // constructor would stop; the same goes for the 16 above.
    return b + std::string("\x08\x02\0\0\0\0\0\0\0", 9);
}

// The order matters: Run and the tally in main both find a request's kind as its index modulo the
// size of this list, and main sends the first entry as its last check, so that one must stay a
// good outline request. Four of the twelve kinds are outlines; 2000 requests make 166 full rounds
// and 8 more, which gives 167 * 4 = 668 outlines.
std::vector<Kind> RequestKinds() {
    const std::string benign = ReadBytes(LESION_EXAMPLES_DIR "/benign_168.png");
    const std::string malignant = ReadBytes(LESION_EXAMPLES_DIR "/malignant_131.png");
    // ReadBytes gives an empty string for a file it cannot open, so a missing image shows up here
    // and not as a puzzling status later.
    if (benign.empty() || malignant.empty()) throw std::runtime_error("the bundled example images are missing");
    return {
        {"outline benign_168", "POST", "/api/outline" + Query(153, 139, 216, 124), benign, 200, true},
        {"outline malignant_131", "POST", "/api/outline" + Query(404, 143, 197, 157), malignant, 200, true},
        {"outline benign_168 smaller", "POST", "/api/outline" + Query(160, 145, 200, 110), benign, 200, true},
        {"outline malignant_131 shifted", "POST", "/api/outline" + Query(400, 150, 190, 150), malignant, 200, true},
        {"page", "GET", "/", "", 200, false},
        {"examples", "GET", "/api/examples", "", 200, false},
        {"no image", "POST", "/api/outline" + Query(10, 10, 50, 50), "plain text, not an image", 415, false},
        {"missing parameter", "POST", "/api/outline?x=10&y=10&width=50", benign, 400, false},
        {"rectangle outside", "POST", "/api/outline" + Query(500, 10, 100, 50), benign, 422, false},
        {"over the pixel limit", "POST", "/api/outline" + Query(10, 10, 50, 50), PngHeaderClaiming(9000, 9000), 413,
         false},
        {"truncated PNG", "POST", "/api/outline" + Query(10, 10, 50, 50), benign.substr(0, 500), 415, false},
        {"unknown address", "GET", "/api/none", "", 404, false},
    };
}

struct Outcome {
    double ms = 0.0;
    int status = 0;  // 0: no answer
    bool ok = false;
    httplib::Error error = httplib::Error::Success;
};

// Makes a new client for each request, so the measured time includes connecting. No answer leaves
// status at 0 and ok false, with the library's error kept for the message. With checkPoints false
// the status alone decides.
Outcome Send(int port, const Kind& kind, bool checkPoints) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    const auto start = Clock::now();
    const httplib::Result res = kind.method == "GET"
                                    ? client.Get(kind.target.c_str())
                                    : client.Post(kind.target.c_str(), kind.body, "application/octet-stream");
    Outcome o;
    o.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!res) {
        o.error = res.error();
        return o;
    }
    o.status = res->status;
    o.ok = o.status == kind.status;
    if (o.ok && kind.outline && checkPoints) {
        // Parsing without exceptions turns a broken body into a value that is no object, which
        // counts as a failed request. An exception here would leave the thread's function and end
        // the whole program.
        const auto doc = nlohmann::json::parse(res->body, nullptr, false);
        o.ok = doc.is_object() && doc.contains("points") && doc["points"] == kind.points;
    }
    return o;
}

// `count` requests cycling through the kinds, `concurrency` at a time.
std::vector<Outcome> Run(int port, const std::vector<Kind>& kinds, int count, int concurrency, bool checkPoints) {
    // Sized before the threads start, so that no element moves while they write.
    std::vector<Outcome> outcomes(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < concurrency; ++t)
        threads.emplace_back([&] {
            // The atomic counter hands each index to one thread, so the threads write to different
            // elements and need no lock. Each thread stops at its first index at or past count.
            for (int i = next++; i < count; i = next++)
                outcomes[static_cast<std::size_t>(i)] = Send(port, kinds[static_cast<std::size_t>(i) % kinds.size()],
                                                             checkPoints);
        });
    // The threads use this function's locals by reference, so they must all have ended before it
    // returns.
    for (std::thread& t : threads) t.join();
    return outcomes;
}

// Takes the value at the nearest rank, without interpolation, and sorts its own copy. For 2000
// values and p = 0.95 the rank is 0.95 * 1999 + 0.5 = 1899.55, cut to index 1899; p = 1.0 gives
// the largest value. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    int requests = 2000, concurrency = 32;
    std::string reportPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        // atoi gives 0 for text that is no number, and the lower bound then makes it 1, so the
        // later divisions by the number of kinds and by the load time have at least one request
        // behind them.
        if (flag == "--requests") requests = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--concurrency") concurrency = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--report") reportPath = argv[i + 1];
        else {
            std::cerr << "usage: viewer_load_test [--requests N] [--concurrency C] [--report FILE]\n";
            return 2;
        }
    }
    // Far above what the run takes on two cores; a hung server fails it.
    const auto timeBound = std::chrono::seconds(30 + requests / 10);

    std::vector<Kind> kinds;
    lesion::test::ServedTool server;
    // The kinds come first, so that missing images end the run before a server process exists that
    // would have to be stopped.
    try {
        kinds = RequestKinds();
        server = lesion::test::StartServedTool();
    } catch (const std::exception& e) {
        std::cerr << "viewer_load_test: " << e.what() << "\n";
        return 1;
    }
    const auto began = Clock::now();

    // Warm-up: the answers every later good request must repeat, and the
    // memory the server settles at once its threads and caches exist.
    int failures = 0;
    // One request at a time, before any thread runs, because this loop writes the points that the
    // threads later compare with.
    for (Kind& k : kinds) {
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(30);
        const auto res = k.method == "GET" ? client.Get(k.target.c_str())
                                           : client.Post(k.target.c_str(), k.body, "application/octet-stream");
        if (!res || res->status != k.status) {
            std::cerr << "warm-up: " << k.name << " got " << (res ? res->status : 0) << ", expected " << k.status
                      << "\n";
            ++failures;
        } else if (k.outline) {
            k.points = nlohmann::json::parse(res->body).at("points");
        }
    }
    // Uses the same concurrency as the load, so that memory needed just for serving that many
    // clients at once is already in the first reading. The outcomes are dropped; by default this
    // sends 200 requests.
    Run(server.port, kinds, std::max(200, requests / 10), concurrency, false);
    // Gives the server a moment to finish with the last connections. The second reading has the
    // same pause before it, so that the two compare like with like.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double warmMiB = lesion::test::StatusMiB(server.pid, "VmRSS:");

    const auto loadStart = Clock::now();
    const std::vector<Outcome> outcomes = Run(server.port, kinds, requests, concurrency, true);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double afterMiB = lesion::test::StatusMiB(server.pid, "VmRSS:");
    // Sent after the second memory reading, so that it cannot change that figure, and before the
    // stop, since both need the process running.
    const bool stillAnswers = Send(server.port, kinds[0], true).ok;

    lesion::test::StopServedTool(server);
    const double totalSeconds = std::chrono::duration<double>(Clock::now() - began).count();

    int failedGood = 0, wrongBad = 0, outlines = 0;
    std::vector<double> all, outlineMs;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // The same modulo as in Run, which pairs each outcome with the kind that was sent.
        const Kind& k = kinds[i % kinds.size()];
        const Outcome& o = outcomes[i];
        all.push_back(o.ms);
        if (k.outline) {
            ++outlines;
            outlineMs.push_back(o.ms);
        }
        if (o.ok) continue;
        (k.status == 200 ? failedGood : wrongBad) += 1;
        // Prints the first five failures at most, so that a dead server does not flood the output;
        // the counts still include the rest.
        if (failedGood + wrongBad <= 5)
            std::cerr << "request " << i << " (" << k.name << "): " << (o.status ? "HTTP " : "no answer")
                      << (o.status ? std::to_string(o.status) : " (" + httplib::to_string(o.error) + ")") << " after " << o.ms << " ms\n";
    }
    // For the report alone; the rule below compares the two readings directly. From 50 to 54 MiB
    // is +8.0 %, which that rule accepts, as its limit is then 55 MiB.
    const double growth = warmMiB > 0 ? (afterMiB - warmMiB) / warmMiB * 100.0 : 0.0;

    char report[1024];
    std::snprintf(report, sizeof report,
                  "requests %d, %d at a time, %d outlines; load %.1f s (%.0f requests/s)\n"
                  "failed good requests %d, malformed requests not refused as expected %d\n"
                  "latency all: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n"
                  "latency outlines: p50 %.1f ms, p95 %.1f ms\n"
                  "server memory (RSS): %.1f MiB after warm-up, %.1f MiB after the load (%+.1f %%)\n",
                  requests, concurrency, outlines, loadSeconds, requests / loadSeconds, failedGood, wrongBad,
                  Percentile(all, 0.50), Percentile(all, 0.95), Percentile(all, 1.0), Percentile(outlineMs, 0.50),
                  Percentile(outlineMs, 0.95), warmMiB, afterMiB, growth);
    std::cout << report;
    if (!reportPath.empty()) std::ofstream(reportPath) << report;

    bool passed = true;
    // Notes a broken rule and carries on, so that one run names every rule that failed.
    const auto rule = [&](bool held, const std::string& what) {
        if (!held) std::cerr << "viewer_load_test: FAILED: " << what << "\n";
        passed = passed && held;
    };
    rule(failures == 0, "the warm-up answers were not the expected ones");
    rule(failedGood == 0, std::to_string(failedGood) + " good requests failed");
    rule(wrongBad == 0, std::to_string(wrongBad) + " malformed requests did not get their 4xx");
    rule(stillAnswers, "the server stopped answering");
    rule(afterMiB <= warmMiB * 1.10, "memory grew by more than 10 % under load");
    // The clock started once the server was up, so the bound covers the warm-up, both pauses, the
    // load and the stop. The default 2000 requests get 30 + 200 = 230 s.
    rule(Clock::now() - began < timeBound, "the run took longer than its bound");
    std::cout << "total " << totalSeconds << " s: " << (passed ? "passed" : "FAILED") << "\n";
    return passed ? 0 : 1;
}
