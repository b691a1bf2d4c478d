#include "viewer_server.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bounded_task_queue.hpp"
#include "drawing.hpp"
#include "input_error.hpp"
#include "library_call.hpp"
#include "measurements.hpp"
#include "outline_document.hpp"
#include "outline_request.hpp"
#include "overlap_score.hpp"
#include "page_files.hpp"
#include "request_error.hpp"

namespace lesion::viewer {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 128;

struct LoadedExample {
    ViewerExample example;
    std::string bytes;
    std::string contentType;
};

std::string ContentTypeOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "bmp") return "image/bmp";
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    return "application/octet-stream";
}

std::vector<LoadedExample> LoadExamples(const std::vector<ViewerExample>& examples) {
    std::vector<LoadedExample> loaded;
    for (const ViewerExample& e : examples) {
        std::ifstream in(e.imagePath, std::ios::binary);
        if (!in) continue;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) continue;
        loaded.push_back({e, std::move(bytes), ContentTypeOf(e.imagePath)});
    }
    return loaded;
}

// Messages quote parts of the request, which need not be UTF-8: such bytes
// go out as U+FFFD rather than failing the answer.
std::string ErrorJson(const std::string& message) {
    return nlohmann::ordered_json{{"error", message}}.dump(-1, ' ', false,
                                                           nlohmann::ordered_json::error_handler_t::replace);
}

void SetError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(ErrorJson(message), "application/json");
}

std::string EncodePng(const cv::Mat& image) {
    std::vector<uchar> bytes;
    if (!cv::imencode(".png", image, bytes)) throw std::runtime_error("cannot encode the PNG");
    return std::string(bytes.begin(), bytes.end());
}

// `text` as one path segment: every byte but the unreserved ones escaped.
std::string PathSegment(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else
            out += {'%', kHex[u >> 4], kHex[u & 15]};
    }
    return out;
}

// The part of the Host header before the port, without IPv6 brackets.
std::string HostName(const std::string& hostHeader) {
    if (!hostHeader.empty() && hostHeader.front() == '[') {
        const auto close = hostHeader.find(']');
        return close == std::string::npos ? hostHeader : hostHeader.substr(1, close - 1);
    }
    return hostHeader.substr(0, hostHeader.find(':'));
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

struct ViewerServer::Impl {
    ViewerOptions options;
    std::vector<LoadedExample> examples;
    httplib::Server server;
    std::atomic<bool> serving{false};        // Serve() was entered
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};       // Serve() returned
    int listeningSocket = -1;

    explicit Impl(ViewerOptions o) : options(std::move(o)), examples(LoadExamples(options.examples)) {}

    // Reads the whole body within the size and time limits. The declared
    // length is checked before a byte is read; a chunked body is counted as
    // it arrives.
    std::string ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                         Clock::time_point start) const {
        const std::size_t limit = options.maxBodyBytes;
        const std::string tooLarge = "the body is larger than the limit of " + std::to_string(limit) + " bytes";
        if (req.has_header("Content-Length")) {
            const std::string text = req.get_header_value("Content-Length");
            errno = 0;
            char* end = nullptr;
            const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE || text[0] == '-')
                throw RequestError(400, "malformed Content-Length");
            if (length > limit) throw RequestError(413, tooLarge);
        }
        if (req.is_multipart_form_data())
            throw RequestError(415, "send the image file's bytes as the body, not a form");
        std::string body;
        const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (!req.has_header("Content-Length") && !chunked) return body;  // no body at all
        bool overLimit = false, overTime = false;
        const auto deadline = start + options.bodyTimeLimit;
        const bool read = reader([&](const char* data, std::size_t n) {
            overLimit = body.size() + n > limit;
            overTime = Clock::now() > deadline;
            if (overLimit || overTime) return false;
            body.append(data, n);
            return true;
        });
        if (overLimit) throw RequestError(413, tooLarge);
        if (overTime) throw RequestError(408, "the body took longer than the time limit to arrive");
        if (!read) throw RequestError(400, "the body could not be read");
        return body;
    }

    // Rectangle, image and library call of /api/outline, /api/mask and
    // /api/overlay alike.
    struct Outlined {
        cv::Mat image;
        cv::Rect roi;
        host::LibraryOutline outline;
    };

    Outlined Outline(const httplib::Request& req, const httplib::ContentReader& reader) const {
        const auto start = Clock::now();
        // The body is read even when the query is bad: a connection closed
        // with the upload unread is reset, and the client may lose the answer.
        const std::string body = ReadBody(req, reader, start);
        Outlined o;
        o.roi = ParseRectangle(req.params);
        o.image = DecodeUploadedImage(body, options.maxPixels);
        try {
            o.outline = host::OutlineWithLibrary(o.image, o.roi);
        } catch (const host::InputError& e) {
            throw RequestError(422, e.what());
        }
        if (o.outline.result == 0)
            throw RequestError(422, "the library found no outline in this rectangle (ContourDetectKRV returned 0)");
        return o;
    }

    void Route() {
        using httplib::Request;
        using httplib::Response;
        using httplib::ContentReader;

        server.Get("/", [](const Request&, Response& res) { ServePage("/index.html", res); });
        server.Get(R"(/[A-Za-z0-9_.-]+)", [](const Request& req, Response& res) { ServePage(req.path, res); });

        server.Get("/api/examples", [this](const Request&, Response& res) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const LoadedExample& e : examples)
                list.push_back({{"name", e.example.name},
                                {"image", "/api/examples/" + PathSegment(e.example.name) + "/image"},
                                {"roi",
                                 {{"x", e.example.roi.x},
                                  {"y", e.example.roi.y},
                                  {"width", e.example.roi.width},
                                  {"height", e.example.roi.height}}}});
            res.set_content(list.dump(), "application/json");
        });
        // Looked up by name among the listed examples: nothing of the path
        // is used to open a file. The path arrives decoded, so a name may
        // hold a slash.
        server.Get(R"(/api/examples/(.+)/image)", [this](const Request& req, Response& res) {
            const std::string name = req.matches[1];
            for (const LoadedExample& e : examples)
                if (e.example.name == name) {
                    res.set_content(e.bytes, e.contentType);
                    return;
                }
            SetError(res, 404, "no bundled example named " + name.substr(0, 60));
        });

        server.Get(R"(/api/(outline|mask|overlay|preview))", [](const Request& req, Response& res) {
            SetError(res, 405, req.path + " takes POST with the image file's bytes as the body");
            res.set_header("Allow", "POST");
        });

        server.Post("/api/outline", [this](const Request& req, Response& res, const ContentReader& reader) {
            Answer(res, [&] {
                const Outlined o = Outline(req, reader);
                const host::OutlineDocument doc{ImageName(req.params), o.image.size(), o.roi, o.outline.points,
                                                host::MeasureOutline(o.outline.points, o.image.size()),
                                                o.outline.milliseconds};
                res.set_content(host::OutlineDocumentJson(doc).dump(), "application/json");
            });
        });
        server.Post("/api/mask", [this](const Request& req, Response& res, const ContentReader& reader) {
            Answer(res, [&] {
                const Outlined o = Outline(req, reader);
                res.set_content(EncodePng(host::FillOutline(o.outline.points, o.image.size())), "image/png");
            });
        });
        server.Post("/api/overlay", [this](const Request& req, Response& res, const ContentReader& reader) {
            Answer(res, [&] {
                const Outlined o = Outline(req, reader);
                // Drawn as `segment --overlay` draws it: outline, then the two diameters.
                cv::Mat overlay = host::DrawOverlay(o.image, o.roi, o.outline.points);
                host::DrawDiameters(overlay, host::MeasureOutline(o.outline.points, o.image.size()));
                res.set_content(EncodePng(overlay), "image/png");
            });
        });
        server.Post("/api/preview", [this](const Request& req, Response& res, const ContentReader& reader) {
            Answer(res, [&] {
                const std::string body = ReadBody(req, reader, Clock::now());
                if (!req.params.empty()) throw RequestError(400, "/api/preview takes no parameters");
                const cv::Mat image = DecodeUploadedImage(body, options.maxPixels);
                // What the library sees: a fourth channel is ignored, not alpha.
                res.set_content(EncodePng(image.channels() == 4 ? host::ToBgr(image) : image), "image/png");
            });
        });
    }

    static void ServePage(const std::string& path, httplib::Response& res) {
        const PageFile* file = FindPageFile(path);
        if (file == nullptr) {
            SetError(res, 404, "no such page: " + path.substr(0, 60));
            return;
        }
        res.set_content(reinterpret_cast<const char*>(file->data), file->size, file->contentType);
    }

    template <typename Work>
    static void Answer(httplib::Response& res, Work&& work) {
        try {
            work();
        } catch (const RequestError& e) {
            SetError(res, e.status(), e.what());
        } catch (const cv::Exception&) {
            SetError(res, 500, "the image library failed on this request");
        } catch (const std::bad_alloc&) {
            SetError(res, 503, "out of memory for this request");
        }
    }

    void Configure() {
        server.new_task_queue = [this] { return new BoundedTaskQueue(options.threads, options.maxWaiting); };
        // One request per connection: a refused upload leaves its body
        // unread, and an idle kept-alive connection would hold a worker.
        server.set_keep_alive_max_count(1);
        server.set_read_timeout(options.ioTimeout);
        server.set_write_timeout(options.ioTimeout);
        // httplib's own check of the declared length, behind ours.
        server.set_payload_max_length(options.maxBodyBytes);
        server.set_socket_options([this](socket_t sock) {
            // httplib's default also sets SO_REUSEPORT, which lets a second
            // server bind the same port and take half the connections.
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listeningSocket = sock;
        });
        server.set_default_headers({{"Cache-Control", "no-store"},
                                    {"X-Content-Type-Options", "nosniff"},
                                    {"Referrer-Policy", "no-referrer"},
                                    {"Content-Security-Policy",
                                     "default-src 'self'; img-src 'self' blob: data:; object-src 'none'; "
                                     "base-uri 'none'; frame-ancestors 'none'; form-action 'none'"}});

        const bool loopback = IsLoopbackHost(options.host);
        server.set_pre_routing_handler([loopback](const httplib::Request& req, httplib::Response& res) {
            // Served on loopback, only loopback names are ours: another name
            // is a page elsewhere that had its domain point here.
            const std::string host = req.get_header_value("Host");
            if (loopback && !IsLoopbackHost(HostName(host))) {
                SetError(res, 403, host.empty() ? std::string("the request has no Host header")
                                                : "requests must name a loopback host, not " + host.substr(0, 60));
                return httplib::Server::HandlerResponse::Handled;
            }
            // Other sites' pages may not drive the API.
            if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
                SetError(res, 403, "cross-origin requests are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Refusals made by httplib itself (unknown path, over-long URI,
        // malformed request line, declared body over the limit) get a JSON
        // body too.
        server.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            std::string message;
            switch (res.status) {
                case 404: message = "no such resource: " + req.method + " " + req.path.substr(0, 60); break;
                case 413: message = "the request is larger than the limit"; break;
                case 414: message = "the request's address is too long"; break;
                default: message = "malformed request (HTTP " + std::to_string(res.status) + ")"; break;
            }
            res.set_content(ErrorJson(message), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
        server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            SetError(res, 500, "internal error");
        });
        Route();
    }
};

ViewerServer::ViewerServer(ViewerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->Configure();
}

ViewerServer::~ViewerServer() { Stop(); }

int ViewerServer::Bind() {
    const ViewerOptions& o = impl_->options;
    int port = o.port;
    if (port == 0) {
        port = impl_->server.bind_to_any_port(o.host);
        if (port < 0) throw std::runtime_error("cannot listen on " + o.host + " (not an address of this machine?)");
    } else if (!impl_->server.bind_to_port(o.host, port)) {
        throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(port) +
                                 " (in use, or not an address of this machine)");
    }
    // httplib listens with a backlog of 5: in a burst of clients the rest
    // would see their connection dropped and retried a second later, or
    // reset. Listening again on Linux only raises the backlog.
    if (impl_->listeningSocket >= 0) ::listen(impl_->listeningSocket, kListenBacklog);
    return port;
}

void ViewerServer::Serve() {
    Impl& s = *impl_;
    s.serving = true;
    if (!s.stopRequested) s.server.listen_after_bind();
    s.finished = true;
}

void ViewerServer::Stop() {
    if (!impl_) return;
    Impl& s = *impl_;
    s.stopRequested = true;
    if (!s.serving) return;
    // httplib ignores a stop that comes before its accept loop runs: wait
    // for the loop, or for Serve() to have returned without one.
    while (!s.server.is_running() && !s.finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.server.stop();
}

}  // namespace lesion::viewer
