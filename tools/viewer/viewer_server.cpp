#include "viewer_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "archive_routes.hpp"
#include "dicom_result_content_of.hpp"
#include "decode_image.hpp"
#include "dicom_results.hpp"
#include "dicom_summary.hpp"
#include "drawing.hpp"
#include "http_server.hpp"
#include "image_files.hpp"
#include "input_error.hpp"
#include "library_call.hpp"
#include "measurements.hpp"
#include "outline_document.hpp"
#include "outline_request.hpp"
#include "overlap_score.hpp"
#include "page_files.hpp"
#include "review_overlay.hpp"
#include "review_score.hpp"
#include "request_error.hpp"
#include "upload_store.hpp"

namespace lesion::viewer {

namespace {

struct LoadedExample {
    ViewerExample example;
    std::string bytes;
    std::string contentType;
};

// The media type of the format the bytes are in, whatever the file's name.
std::string MediaTypeOf(const std::string& bytes) {
    const auto recognised =
        host::RecogniseImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return recognised ? recognised->format->mediaType : "application/octet-stream";
}

std::vector<LoadedExample> LoadExamples(const std::vector<ViewerExample>& examples) {
    std::vector<LoadedExample> loaded;
    for (const ViewerExample& e : examples) {
        std::ifstream in(e.imagePath, std::ios::binary);
        if (!in) continue;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) continue;
        std::string type = MediaTypeOf(bytes);
        loaded.push_back({e, std::move(bytes), std::move(type)});
    }
    return loaded;
}

// Messages quote parts of the request, which need not be UTF-8: such bytes
// go out as U+FFFD rather than failing the answer.
std::string ErrorJson(const std::string& message) {
    return nlohmann::ordered_json{{"error", message}}.dump(-1, ' ', false,
                                                           nlohmann::ordered_json::error_handler_t::replace);
}

HttpResponse ErrorResponse(int status, const std::string& message) {
    HttpResponse res;
    res.status = status;
    res.SetContent(ErrorJson(message), "application/json");
    return res;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A failure inside OpenCV, for the 500 answer: the function and OpenCV's
// reason, on one line (what() spans several and names OpenCV's source file).
std::string OpenCvFailure(const cv::Exception& e) {
    std::string message = "OpenCV failed on this request: " + (e.func.empty() ? std::string() : e.func + ": ") + e.err;
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return message;
}

// A page file's name: one path segment of letters, digits, '_', '.', '-'.
bool IsPageName(const std::string& path) {
    if (path.size() < 2 || path[0] != '/') return false;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
    }
    return true;
}

// /api/formats: the formats the API takes, for the page's file filter and
// its tooltip.
std::string FormatsJson() {
    nlohmann::ordered_json formats = nlohmann::ordered_json::array();
    for (const host::ImageFormat& f : host::ImageFormats())
        formats.push_back({{"name", f.name}, {"extensions", f.extensions}, {"media_type", f.mediaType}});
    return nlohmann::ordered_json{{"formats", std::move(formats)}, {"names", host::ImageFormatNames()}}.dump();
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

// The name of a downloaded result: `name`'s last path segment, every byte
// but letters, digits, '-', '_' and '.' made '_', no leading dot, at most
// 100 bytes; "lesion" when nothing is left.
std::string DownloadStem(const std::string& name) {
    std::string stem = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    for (char& c : stem) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '-' && c != '_' && c != '.') c = '_';
    }
    stem.erase(0, stem.find_first_not_of('.') == std::string::npos ? stem.size() : stem.find_first_not_of('.'));
    if (stem.size() > 100) stem.resize(100);
    return stem.empty() ? "lesion" : stem;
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
    mutable UploadStore uploads;
    std::optional<HttpServer> server;

    explicit Impl(ViewerOptions o)
        : options(std::move(o)),
          examples(LoadExamples(options.examples)),
          uploads(options.maxUploads, options.uploadBudgetBytes) {}

    // The image a request is about: the frame asked for of the upload it
    // names (decoded once, then kept), or of the image file in its body.
    std::shared_ptr<const host::DecodedImage> ImageOf(const HttpRequest& req) const {
        const std::string id = UploadId(req.params);
        const int frame = ParseFrame(req.params);
        if (id.empty())
            return std::make_shared<const host::DecodedImage>(DecodeUploadedImage(req.body, options.maxPixels, frame));
        auto image = uploads.Frame(id, std::max(1, frame), [&](const std::string& bytes) {
            return DecodeUploadedImage(bytes, options.maxPixels, frame);
        });
        if (!image) throw UploadGone(id);
        return image;
    }

    RequestError UploadGone(const std::string& id) const {
        return RequestError(410, "upload " + id + " is no longer held (the viewer keeps the last " +
                                     std::to_string(options.maxUploads) + "): upload the file again");
    }

    // Rectangle, image, outline and document of /api/outline, /api/mask,
    // /api/overlay, /api/sr and /api/seg alike: the library's outline, or
    // the user's when the request names an upload and carries an outline;
    // reviewed as the request asks unless not `reviewed`.
    struct Outlined {
        std::shared_ptr<const host::DecodedImage> image;
        cv::Rect roi;
        host::OutlineDocument doc;  // measured with the user's or the file's spacing, if any; reviewed as asked
    };

    Outlined Outline(const HttpRequest& req, bool reviewed = true) const {
        ParseRectangle(req.params);  // a malformed query is refused before anything is decoded
        return Outline(req, ImageOf(req), reviewed);
    }

    // `given`: the body is the user's outline (by default when the request
    // names an upload and has a body).
    Outlined Outline(const HttpRequest& req, std::shared_ptr<const host::DecodedImage> image, bool reviewed = true,
                     std::optional<bool> given = std::nullopt) const {
        Outlined o;
        o.roi = ParseRectangle(req.params);
        const std::optional<host::PixelSpacing> spacing = ParseSpacing(req.params);
        const bool review = ParseReview(req.params);
        o.image = std::move(image);
        const cv::Mat& pixels = o.image->pixels;
        if (!given) given = !UploadId(req.params).empty() && !req.body.empty();
        host::LibraryOutline outline;
        try {
            if (*given) {
                host::CheckRoiInsideImage(o.roi, pixels.size());
                outline.points = ParseOutlineBody(req.body, pixels.size());
            } else {
                outline = host::OutlineWithLibrary(pixels, o.roi);
            }
        } catch (const host::InputError& e) {
            throw RequestError(422, e.what());
        }
        if (!*given && outline.result == 0)
            throw RequestError(422, "the library found no outline in this rectangle (ContourDetectKRV returned 0)");
        o.doc = host::MakeOutlineDocument(ImageName(req.params), *o.image, o.roi, outline.points,
                                          *given ? host::OutlineSource::kUser : host::OutlineSource::kLibrary,
                                          spacing);
        if (!*given) o.doc.milliseconds = outline.milliseconds;
        if (review && reviewed) o.doc.review = host::ReviewOutline(pixels, o.roi, outline.points);
        return o;
    }

    // POST /api/uploads: the file kept, once its first frame decodes.
    HttpResponse Upload(const HttpRequest& req) const {
        if (!req.params.empty()) throw RequestError(400, "/api/uploads takes no parameters");
        host::DecodedImage decoded = DecodeUploadedImage(req.body, options.maxPixels, 0);
        nlohmann::ordered_json answer;
        answer["format"] = decoded.format->name;
        answer["width"] = decoded.pixels.cols;
        answer["height"] = decoded.pixels.rows;
        answer["frames"] = decoded.frames;
        if (decoded.dicom) answer["dicom"] = DicomSummaryJson(*decoded.dicom);
        answer["upload"] = uploads.Add(req.body, std::move(decoded), 1);
        HttpResponse res;
        res.status = 201;
        // Names may hold bytes that are no UTF-8: shown as U+FFFD, not refused.
        res.SetContent(answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                       "application/json");
        return res;
    }

    // /api/sr and /api/seg: the DICOM result `segment --sr --seg` writes for
    // the image, rectangle, frame and outline (the document's spacing, the
    // review unless review=none), made in memory.
    HttpResponse DicomResult(const HttpRequest& req, bool report) const {
        ParseRectangle(req.params);  // a malformed query is refused before anything is decoded
        std::shared_ptr<const host::DecodedImage> image = ImageOf(req);
        if (!image->dicom)
            throw RequestError(415, std::string("the body is a ") + image->format->name +
                                        " image, not DICOM: a DICOM result needs the DICOM image it refers to");
        const auto refusal = [](const host::DicomResultError& e) {
            return RequestError(e.failure() == host::DicomResultFailure::kBuild ? 500 : 422, e.what());
        };
        std::optional<host::DicomResultsWriter> writer;
        try {
            writer.emplace(*image->dicom, options.resultIdentity);
        } catch (const host::DicomResultError& e) {
            throw refusal(e);
        }
        const Outlined o = Outline(req, image);
        host::DicomResultBytes written;
        try {
            written = writer->Write(host::DicomResultContentOf(o.doc), {report, !report});
        } catch (const host::DicomResultError& e) {
            throw refusal(e);
        }
        HttpResponse res;
        res.SetContent(std::move(report ? written.report : written.segmentation), "application/dicom");
        // A cine loop's results say which frame they are of.
        const std::string ofFrame = o.image->frames > 1 ? "_frame" + std::to_string(o.image->frame) : "";
        res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + DownloadStem(ImageName(req.params)) +
                                                            ofFrame + (report ? "_sr.dcm" : "_seg.dcm") + "\"");
        return res;
    }

    HttpResponse Route(const HttpRequest& req) const {
        HttpResponse res;
        const std::string& path = req.path;
        const bool get = req.method == "GET", post = req.method == "POST";
        if (get && path == "/") return ServePage("/index.html");
        if (get && path == "/api/fields") {
            res.SetContent(host::OutlineFieldsJson().dump(), "application/json");
            return res;
        }
        if (get && path == "/api/formats") {
            res.SetContent(FormatsJson(), "application/json");
            return res;
        }
        if (get && path == "/api/examples") {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const LoadedExample& e : examples)
                list.push_back({{"name", e.example.name},
                                {"image", "/api/examples/" + PathSegment(e.example.name) + "/image"},
                                {"roi",
                                 {{"x", e.example.roi.x},
                                  {"y", e.example.roi.y},
                                  {"width", e.example.roi.width},
                                  {"height", e.example.roi.height}}}});
            res.SetContent(list.dump(), "application/json");
            return res;
        }
        // Looked up by name among the listed examples: nothing of the path
        // is used to open a file. The path arrives decoded, so a name may
        // hold a slash.
        const std::string examplePrefix = "/api/examples/", exampleSuffix = "/image";
        if (get && StartsWith(path, examplePrefix) &&
            path.size() > examplePrefix.size() + exampleSuffix.size() &&
            path.compare(path.size() - exampleSuffix.size(), exampleSuffix.size(), exampleSuffix) == 0) {
            const std::string name = path.substr(examplePrefix.size(),
                                                 path.size() - examplePrefix.size() - exampleSuffix.size());
            for (const LoadedExample& e : examples)
                if (e.example.name == name) {
                    res.SetContent(e.bytes, e.contentType);
                    return res;
                }
            return ErrorResponse(404, "no bundled example named " + name.substr(0, 60));
        }
        if (get && IsPageName(path)) return ServePage(path);
        if (path == "/api/archive" || StartsWith(path, "/api/archive/"))
            return Answer([&] {
                // A stored outline is made as /api/sr makes it: the library's, or the
                // user's in the body, measured with the spacing asked for, reviewed.
                const ArchiveOutliner outliner = [this](const HttpRequest& request,
                                                        std::shared_ptr<const host::DecodedImage> image) {
                    return Outline(request, std::move(image), true, !request.body.empty()).doc;
                };
                return *AnswerArchiveRequest(req, {options.archive, options.resultIdentity, options.maxPixels},
                                             outliner);
            });

        const bool api = path == "/api/outline" || path == "/api/mask" || path == "/api/overlay" ||
                         path == "/api/preview" || path == "/api/sr" || path == "/api/seg" || path == "/api/uploads";
        if (api && !post) {
            res = ErrorResponse(405, path + " takes POST with the image file's bytes as the body");
            res.headers.emplace_back("Allow", "POST");
            return res;
        }
        if (!api) return ErrorResponse(404, "no such resource: " + req.method + " " + path.substr(0, 60));
        return Answer([&] {
            if (path == "/api/outline") {
                res.SetContent(host::OutlineDocumentJson(Outline(req).doc).dump(), "application/json");
            } else if (path == "/api/uploads") {
                res = Upload(req);
            } else if (path == "/api/sr" || path == "/api/seg") {
                res = DicomResult(req, path == "/api/sr");
            } else if (path == "/api/mask") {
                const Outlined o = Outline(req, false);
                res.SetContent(EncodePng(host::FillOutline(o.doc.points, o.image->pixels.size())), "image/png");
            } else if (path == "/api/overlay") {
                // Drawn as `segment --overlay` draws it.
                const Outlined o = Outline(req);
                res.SetContent(EncodePng(host::DrawDocumentOverlay(o.image->pixels, o.doc)), "image/png");
            } else {
                for (const auto& param : req.params)
                    if (param.first != "frame" && param.first != "upload")
                        throw RequestError(400, "/api/preview takes no parameters but frame and upload");
                if (!UploadId(req.params).empty() && !req.body.empty())
                    throw RequestError(400, "/api/preview takes an upload or an image as the body, not both");
                const std::shared_ptr<const host::DecodedImage> decoded = ImageOf(req);
                const cv::Mat& image = decoded->pixels;
                // What the library sees: a fourth channel is ignored, not alpha.
                res.SetContent(EncodePng(image.channels() == 4 ? host::ToBgr(image) : image), "image/png");
                // The page's frame picker: how many frames the image holds.
                res.headers.emplace_back("X-Frame-Count", std::to_string(decoded->frames));
            }
            return res;
        });
    }

    static HttpResponse ServePage(const std::string& path) {
        const PageFile* file = FindPageFile(path);
        if (file == nullptr) return ErrorResponse(404, "no such page: " + path.substr(0, 60));
        HttpResponse res;
        res.SetContent(std::string(reinterpret_cast<const char*>(file->data), file->size), file->contentType);
        return res;
    }

    template <typename Work>
    static HttpResponse Answer(Work&& work) {
        try {
            return work();
        } catch (const RequestError& e) {
            return ErrorResponse(e.status(), e.message());
        } catch (const cv::Exception& e) {
            return ErrorResponse(500, OpenCvFailure(e));
        }
    }

    // Before the body is read: requests that are not ours or cannot be.
    std::optional<HttpResponse> CheckHead(const HttpRequest& req) const {
        // Served on loopback, only loopback names are ours: another name is
        // a page elsewhere that had its domain point here.
        const std::string host = req.Header("Host");
        if (IsLoopbackHost(options.host) && !IsLoopbackHost(HostName(host)))
            return ErrorResponse(403, host.empty() ? std::string("the request has no Host header")
                                                   : "requests must name a loopback host, not " + host.substr(0, 60));
        // Other sites' pages may not drive the API.
        if (req.HasHeader("Origin") && req.Header("Origin") != "http://" + host)
            return ErrorResponse(403, "cross-origin requests are refused");
        if (StartsWith(req.Header("Content-Type"), "multipart/form-data"))
            return ErrorResponse(415, "send the image file's bytes as the body, not a form");
        return std::nullopt;
    }

    void Configure() {
        HttpLimits limits;
        limits.workers = options.threads;
        limits.maxConnections = options.maxConnections;
        limits.maxBodyBytes = options.maxBodyBytes;
        limits.maxBufferedBodyBytes = options.maxBufferedBodyBytes;
        limits.headerTime = options.headerTimeLimit;
        limits.requestTime = options.requestTimeLimit;
        limits.writeTime = options.writeTimeLimit;
        HttpHandlers handlers;
        handlers.checkHead = [this](const HttpRequest& req) { return CheckHead(req); };
        handlers.answer = [this](const HttpRequest& req) { return Route(req); };
        // A whole file, a cine loop's size, only where it is kept; elsewhere
        // a body is an image sent once, or an outline.
        handlers.bodyLimit = [this](const HttpRequest& req) {
            return req.path == "/api/uploads" ? options.maxUploadBytes : options.maxBodyBytes;
        };
        handlers.refusal = ErrorResponse;
        handlers.defaultHeaders = {{"Cache-Control", "no-store"},
                                   {"X-Content-Type-Options", "nosniff"},
                                   {"Referrer-Policy", "no-referrer"},
                                   {"Content-Security-Policy",
                                    "default-src 'self'; img-src 'self' blob: data:; object-src 'none'; "
                                    "base-uri 'none'; frame-ancestors 'none'; form-action 'none'"}};
        server.emplace(limits, std::move(handlers));
    }
};

ViewerServer::ViewerServer(ViewerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->Configure();
}

ViewerServer::~ViewerServer() = default;

int ViewerServer::Bind() {
    const ViewerOptions& o = impl_->options;
    const int port = impl_->server->Bind(o.host, o.port);
    if (port >= 0) return port;
    if (o.port == 0) throw std::runtime_error("cannot listen on " + o.host + " (not an address of this machine?)");
    throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port) +
                             " (in use, or not an address of this machine)");
}

void ViewerServer::Serve() { impl_->server->Serve(); }

void ViewerServer::Stop() { impl_->server->Stop(); }

}  // namespace lesion::viewer
