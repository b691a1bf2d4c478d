/*
 * Answers the study browser by turning query parameters into DICOMweb calls and the replies into
 * JSON, DICOM or picture responses. AnswerArchiveRequest checks path, method and whether an
 * archive is configured, in that order, then makes one client for the request and passes it to the
 * function for that path. Store goes furthest: it fetches an instance, has the caller's outliner
 * work on it and sends the results back to the archive. Bad parameters throw RequestError, and
 * failures of the archive, the decoding or the input are translated into it at the end of
 * AnswerArchiveRequest.
 */
#include "archive_routes.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "archive_image.hpp"
#include "dicomweb_client.hpp"
#include "dicomweb_error.hpp"
#include "input_error.hpp"
#include "outline_document.hpp"
#include "outline_request.hpp"
#include "request_error.hpp"
#include "store_outline_results.hpp"

namespace lesion::viewer {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kThumbnailSize = 128;

// The replace handler writes U+FFFD for bytes that are not UTF-8; the default strict handler would
// throw and lose the whole list.
HttpResponse JsonResponse(const Json& body) {
    HttpResponse res;
    // Names and descriptions need not be valid UTF-8 as the archive sends them.
    res.SetContent(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
    return res;
}

// The one value of a parameter; "" when absent. Repeated: 400.
std::string Param(const HttpRequest& req, const char* name) {
    if (req.params.count(name) > 1) throw RequestError(400, std::string("parameter ") + name + " given more than once");
    const auto it = req.params.find(name);
    return it == req.params.end() ? "" : it->second;
}

// An absent parameter and an empty one look the same here, so study= is refused just as a missing
// study is.
std::string RequiredParam(const HttpRequest& req, const char* name) {
    std::string value = Param(req, name);
    if (value.empty()) throw RequestError(400, std::string("missing parameter ") + name);
    return value;
}

// YYYY-MM-DD (a date input's value) or YYYYMMDD, as DICOM writes dates; "" stays "".
std::string DicomDate(const std::string& text, const char* name) {
    // Dashes are dropped before the length is checked, so 2024-03-05 and 20240305 both give
    // 20240305, and a value of dashes alone counts as no date.
    std::string digits;
    for (const char c : text)
        if (c != '-') digits += c;
    if (digits.empty()) return "";
    if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw RequestError(400, std::string("parameter ") + name + " is not a date (YYYY-MM-DD)");
    return digits;
}

// A negative number becomes null, while 0 stays 0, so the page can tell no value from a true zero.
Json Nullable(long value) { return value < 0 ? Json(nullptr) : Json(value); }

Json Studies(host::DicomWebClient& client, const HttpRequest& req) {
    host::StudyQuery q;
    q.patientId = Param(req, "patient_id");
    q.patientName = Param(req, "patient_name");
    // A name typed in part finds the names it begins; wildcards typed are kept.
    if (!q.patientName.empty() && q.patientName.find_first_of("*?") == std::string::npos) q.patientName += "*";
    const std::string from = DicomDate(Param(req, "date_from"), "date_from");
    const std::string to = DicomDate(Param(req, "date_to"), "date_to");
    // DICOM range matching: two dates give 20240101-20240131, a start alone 20240101-, an end
    // alone -20240131. Equal dates are sent as a single date.
    if (!from.empty() || !to.empty()) q.studyDate = from == to ? from : from + "-" + to;
    Json list = Json::array();
    for (const host::StudyRecord& s : client.SearchStudies(q))
        list.push_back({{"study_uid", s.studyInstanceUid},
                        {"patient_name", s.patientName},
                        {"patient_id", s.patientId},
                        {"study_date", s.studyDate},
                        {"study_time", s.studyTime},
                        {"accession_number", s.accessionNumber},
                        {"description", s.studyDescription},
                        {"modalities", s.modalities},
                        {"series", Nullable(s.seriesCount)},
                        {"instances", Nullable(s.instanceCount)}});
    return list;
}

Json Series(host::DicomWebClient& client, const HttpRequest& req) {
    Json list = Json::array();
    for (const host::SeriesRecord& s : client.SearchSeries(RequiredParam(req, "study")))
        list.push_back({{"series_uid", s.seriesInstanceUid},
                        {"modality", s.modality},
                        {"number", Nullable(s.seriesNumber)},
                        {"description", s.seriesDescription},
                        {"instances", Nullable(s.instanceCount)}});
    return list;
}

Json Instances(host::DicomWebClient& client, const HttpRequest& req) {
    Json list = Json::array();
    for (const host::InstanceRecord& i :
         client.SearchInstances(RequiredParam(req, "study"), RequiredParam(req, "series")))
        list.push_back({{"instance_uid", i.sopInstanceUid},
                        {"sop_class_uid", i.sopClassUid},
                        {"number", Nullable(i.instanceNumber)},
                        {"frames", Nullable(i.frames)},
                        {"rows", Nullable(i.rows)},
                        {"columns", Nullable(i.columns)}});
    return list;
}

// The instance fetched, outlined as the viewer outlines, its results stored.
Json Store(host::DicomWebClient& client, const HttpRequest& req, const ArchiveRoutes& routes,
           const ArchiveOutliner& outliner) {
    const host::ArchiveInstance instance{RequiredParam(req, "study"), RequiredParam(req, "series"),
                                         RequiredParam(req, "instance")};
    // A copy, since the request is const; it keeps the body, which may hold the user's outline.
    HttpRequest rest = req;  // the outline's request: the rectangle and the rest, without the UIDs
    for (const char* name : {"study", "series", "instance"}) rest.params.erase(name);
    ParseRectangle(rest.params);  // a malformed query is refused before the archive is asked
    host::DecodeOptions decoding;
    // The frame is also parsed before the fetch, so a bad one costs no request to the archive.
    decoding.maxPixels = routes.maxPixels;
    decoding.frame = ParseFrame(rest.params);
    host::ArchiveImage image = host::FetchArchiveImage(client, instance, decoding);
    // The decoded picture is copied into the shared pointer and not moved, because
    // MakeOutlineResults still reads image afterwards.
    const host::OutlineDocument doc = outliner(rest, std::make_shared<const host::DecodedImage>(image.decoded));
    const host::StoredResults stored =
        host::StoreResults(client, instance, host::MakeOutlineResults(image, doc, routes.identity));
    // The brace depth matters: nlohmann makes an object of a list whose elements are all pairs
    // starting with a string, and an array otherwise. So each kind and UID pair group is an
    // object, and stored is an array of two.
    return {{"status", stored.status},
            {"stored",
             {{{"kind", "report"}, {"sop_instance_uid", stored.reportUid}},
              {{"kind", "segmentation"}, {"sop_instance_uid", stored.segmentationUid}}}}};
}

// The archive's failure as the viewer's status, its message without the
// archive's address: the page does not learn where the archive is.
RequestError FromArchive(const host::DicomWebError& e, const std::string& archiveUrl) {
    std::string message = e.what();
    // The search starts again from the front after each erase and ends when no occurrence is left.
    for (std::size_t at; (at = message.find(archiveUrl)) != std::string::npos;) message.erase(at, archiveUrl.size());
    // The kind of failure is looked at first, the archive's own status only in the default case.
    // There a 404 passes through, while a 401 or a 500 from the archive reaches the page as 502.
    switch (e.failure()) {
        case host::DicomWebFailure::kAddress: return RequestError(400, message);
        case host::DicomWebFailure::kTimeout: return RequestError(504, message);
        default: return RequestError(e.status() == 404 ? 404 : 502, message);
    }
}

}  // namespace

std::optional<HttpResponse> AnswerArchiveRequest(const HttpRequest& req, const ArchiveRoutes& routes,
                                                 const ArchiveOutliner& outliner) {
    const std::optional<host::DicomWebSettings>& archive = routes.archive;
    const std::string& path = req.path;
    // The slash in the prefix keeps out paths such as /api/archives. The empty result tells the
    // caller that the request is not for these routes.
    if (path != "/api/archive" && path.rfind("/api/archive/", 0) != 0) return std::nullopt;
    // Store is the one route that changes the archive, so it alone takes POST. The method is
    // checked before the archive setting, so a wrong method gets 405 even when the browser is off.
    const char* method = path == "/api/archive/store" ? "POST" : "GET";
    if (req.method != method) {
        HttpResponse res;
        res.status = 405;
        res.SetContent(Json{{"error", path.substr(0, 60) + " takes " + method}}.dump(), "application/json");
        res.headers.emplace_back("Allow", method);
        return res;
    }
    // Answered before the check below, so that a viewer without an archive reports enabled as
    // false instead of failing with 404.
    if (path == "/api/archive") return JsonResponse({{"enabled", archive.has_value()}});
    if (!archive) throw RequestError(404, "this viewer was started without an archive (serve --dicomweb URL)");
    // Declared outside the try block because the handler below needs client.url() to strip the
    // address from the message.
    host::DicomWebClient client(*archive);
    try {
        if (path == "/api/archive/studies") return JsonResponse(Studies(client, req));
        if (path == "/api/archive/series") return JsonResponse(Series(client, req));
        if (path == "/api/archive/instances") return JsonResponse(Instances(client, req));
        if (path == "/api/archive/store") return JsonResponse(Store(client, req, routes, outliner));
        // Both routes name one instance by the same three UIDs and answer with bytes instead of
        // JSON, so they share the parameter checks.
        if (path == "/api/archive/instance" || path == "/api/archive/thumbnail") {
            const std::string study = RequiredParam(req, "study"), series = RequiredParam(req, "series"),
                              instance = RequiredParam(req, "instance");
            HttpResponse res;
            if (path == "/api/archive/instance") {
                res.SetContent(client.RetrieveInstance(study, series, instance), "application/dicom");
            } else {
                host::RenderedImage picture = client.RetrieveRendered(study, series, instance, kThumbnailSize);
                // The content type is passed on as the client reports it, since the picture format
                // is not fixed here.
                res.SetContent(std::move(picture.bytes), picture.contentType);
            }
            return res;
        }
    } catch (const host::DicomWebError& e) {
        throw FromArchive(e, client.url());
    } catch (const host::DecodeError& e) {
        // Only an image that is too large gets 413; other decoding failures are 422, as the
        // request itself was well formed.
        throw RequestError(e.failure() == host::DecodeFailure::kTooLarge ? 413 : 422, e.what());
    } catch (const host::InputError& e) {
        throw RequestError(422, e.what());  // a rectangle outside the image, results that cannot be written
    }
    // Only GET requests get this far: the one POST path has returned or thrown by now, so the
    // message can name GET. The path is cut to 60 characters to keep the message short.
    throw RequestError(404, "no such resource: GET " + path.substr(0, 60));
}

}  // namespace lesion::viewer
