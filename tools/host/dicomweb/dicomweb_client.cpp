/*
 * Builds DICOMweb requests on a checked base address, sends them through one CurlSession and turns
 * the answers into records, bytes or a store outcome. UIDs are checked and query values escaped
 * while the URL is built, so a bad one throws kAddress before anything is sent. The answer's type
 * is then checked before its content is used: JSON replies pass through JsonAnswer, instances and
 * frames through OnlyPart, and renderings are checked where they are fetched. An answer of the
 * wrong kind throws kBadAnswer.
 */
#include "dicomweb_client.hpp"

#include <curl/curl.h>

#include <utility>

#include "curl_session.hpp"
#include "dicom_json.hpp"
#include "dicom_uid_syntax.hpp"
#include "dicomweb_error.hpp"
#include "media_type.hpp"
#include "multipart_related.hpp"

namespace lesion::host {

namespace {

// Failure Reason (0008,1197) 0x0111: the archive holds the instance already.
constexpr long kDuplicateInstance = 0x0111;

[[noreturn]] void BadAddress(const std::string& why) { throw DicomWebError(DicomWebFailure::kAddress, why); }

// The address checked and without its trailing slashes.
std::string CheckedBaseUrl(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    CURLU* u = curl_url();
    const bool parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    std::string scheme, host;
    bool credentials = false, query = false;
    if (parsed) {
        // Curl hands out each part as a string the caller must free. curl_free accepts null, so it
        // runs whether or not the get succeeded, and part is reset each time so that a failed get
        // cannot lead to freeing the previous string twice.
        char* part = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
        curl_free(part);
        part = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
        curl_free(part);
        part = nullptr;
        credentials = curl_url_get(u, CURLUPART_USER, &part, 0) == CURLUE_OK;
        curl_free(part);
        part = nullptr;
        query = curl_url_get(u, CURLUPART_QUERY, &part, 0) == CURLUE_OK;
        curl_free(part);
        part = nullptr;
        query = query || curl_url_get(u, CURLUPART_FRAGMENT, &part, 0) == CURLUE_OK;
        curl_free(part);
    }
    // The handle is released before the checks, which throw; they need only the local copies.
    curl_url_cleanup(u);
    if (!parsed || host.empty()) BadAddress("the DICOMweb address " + url.substr(0, 200) + " is not a URL");
    if (scheme != "http" && scheme != "https")
        BadAddress("the DICOMweb address " + url.substr(0, 200) + " is not http or https");
    if (credentials)
        BadAddress("the DICOMweb address holds credentials: give them in a credentials file or the environment "
                   "instead, where other users of the machine cannot read them");
    if (query) BadAddress("the DICOMweb address " + url.substr(0, 200) + " holds a query or fragment");
    return url;
}

// Returns its own argument, so the check can stand inside the expression that builds a URL. A '/'
// or '?' let into the path there would address another resource.
const std::string& CheckedUid(const std::string& uid, const char* what) {
    if (!IsDicomUid(uid))
        BadAddress(std::string("the ") + what + " UID " + (uid.empty() ? "(empty)" : uid.substr(0, 80)) +
                   " is not a DICOM UID (digits and dots, at most 64)");
    return uid;
}

// A query value with only what must be escaped escaped (spaces, the
// query's own delimiters, '%', controls, bytes beyond ASCII): matching
// characters such as '*', '?', '^' and '-' go as they are, since some
// archives (Orthanc 1.10) match on the query text without decoding it.
std::string QueryValue(const std::string& value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // The unsigned copy makes bytes beyond ASCII compare as 128 to 255 and keeps both kHex
        // indexes within 0 to 15. A space becomes %20, and the UTF-8 bytes C3 A9 become %C3%A9.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '&' || c == '=' || c == '+' || c == '#' || c == '%')
            out += {'%', kHex[u >> 4], kHex[u & 15]};
        else
            out += c;
    }
    return out;
}

// Compares the parsed type, not the raw header, which may carry parameters such as a charset.
// Plain application/json is accepted besides the DICOM type that was asked for.
bool IsJsonAnswer(const std::string& contentType) {
    const std::string type = ParseMediaType(contentType).type;
    return type == "application/dicom+json" || type == "application/json";
}

std::vector<nlohmann::json> JsonAnswer(const HttpAnswer& answer) {
    // Tested before the content type, because an answer without a body need not declare one.
    if (answer.status == 204 || answer.body.empty()) return {};
    if (!IsJsonAnswer(answer.contentType))
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive answered " +
                                (answer.contentType.empty() ? std::string("without a content type")
                                                            : answer.contentType.substr(0, 80)) +
                                ", not application/dicom+json");
    return ParseDicomJsonDataSets(answer.body);
}

// The UID identifies the record and addresses later requests, so one data set without a valid UID
// fails the whole search. The other attributes may be missing and then read as empty or -1.
std::string RequiredUid(const nlohmann::json& dataSet, const char* tag, const char* what) {
    std::string uid = DicomJsonText(dataSet, tag);
    if (!IsDicomUid(uid))
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            std::string("the archive's search answer holds a ") + what + " without a valid UID");
    return uid;
}

// The one part of a WADO-RS answer, moved out of the answer, of the type asked for.
std::string OnlyPart(HttpAnswer answer, const std::string& partType) {
    // The answer is held by value because the parts refer to bytes inside its body, which must
    // stay in place until the offset below is taken.
    const std::vector<MultipartPart> parts = ParseMultipartRelated(answer.contentType, answer.body);
    if (parts.size() != 1)
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive answered " + std::to_string(parts.size()) + " parts, not the one asked for");
    const std::string type = ParseMediaType(parts.front().contentType).type;
    if (type != partType)
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive's part is " + (type.empty() ? std::string("of no type") : type.substr(0, 80)) +
                                ", not " + partType);
    // The part's bytes lie within answer.body, so the pointer difference is their offset. Offset
    // and size must both be read before erase, which shifts the body under the part. For a part of
    // 500 bytes at offset 120, erase drops the first 120 bytes and resize cuts the rest to 500.
    // Trimming in place avoids holding a second copy of a large instance.
    const std::size_t offset = static_cast<std::size_t>(parts.front().bytes.data() - answer.body.data());
    const std::size_t size = parts.front().bytes.size();
    answer.body.erase(0, offset);
    answer.body.resize(size);
    // Without std::move the body would be copied, since returning a member of a local object does
    // not move it implicitly.
    return std::move(answer.body);
}

// The braces fill the members in order, so the class UID's tag must stay before the instance
// UID's. Either text is empty when the archive leaves it out; neither is validated here.
StoredInstance StoredOf(const nlohmann::json& item) {
    return {DicomJsonText(item, "00081150"), DicomJsonText(item, "00081155")};
}

// Gives the array itself rather than texts, since a sequence's values are nested data sets. The
// pointer refers into dataSet and is valid only while that lives. An empty array is returned as it
// is, and a loop over it does nothing.
const nlohmann::json* SequenceItems(const nlohmann::json& dataSet, const char* tag) {
    const auto attribute = dataSet.find(tag);
    if (attribute == dataSet.end() || !attribute->is_object()) return nullptr;
    const auto values = attribute->find("Value");
    return values != attribute->end() && values->is_array() ? &*values : nullptr;
}

}  // namespace

DicomWebClient::DicomWebClient(DicomWebSettings settings) : settings_(std::move(settings)) {
    // Must come before the session is created from these settings. The URLs built later also count
    // on an address without a trailing slash, as each path they append starts with one.
    settings_.url = CheckedBaseUrl(settings_.url);
    session_ = std::make_unique<CurlSession>(settings_);
}

// The destructor and the moves are defined here because the header only declares CurlSession, and
// unique_ptr needs the complete type to destroy it. A client that was moved from has no session
// left and must not be used for requests until it is assigned again.
DicomWebClient::~DicomWebClient() = default;
DicomWebClient::DicomWebClient(DicomWebClient&&) noexcept = default;
DicomWebClient& DicomWebClient::operator=(DicomWebClient&&) noexcept = default;

std::vector<nlohmann::json> DicomWebClient::Search(const std::string& url) {
    // The values follow the member order of HttpCall. The empty last list means that no error
    // status is taken as an answer, so a failed search throws.
    return JsonAnswer(session_->Exchange({"GET", url, {"Accept: application/dicom+json"}, "", settings_.maxAnswerBytes, {}}));
}

std::vector<StudyRecord> DicomWebClient::SearchStudies(const StudyQuery& query) {
    // Series and instance counts and the description are optional return
    // attributes: asked for by name.
    std::string url = settings_.url + "/studies?includefield=00081030&includefield=00201206&includefield=00201208";
    // The fixed part already holds the '?', so each filter starts with '&', and an empty one is
    // left out. With patientId "A 1" and the other defaults the URL ends in
    // "&PatientID=A%201&ModalitiesInStudy=US&limit=100".
    if (!query.patientId.empty()) url += "&PatientID=" + QueryValue(query.patientId);
    if (!query.patientName.empty()) url += "&PatientName=" + QueryValue(query.patientName);
    if (!query.studyDate.empty()) url += "&StudyDate=" + QueryValue(query.studyDate);
    if (!query.modality.empty()) url += "&ModalitiesInStudy=" + QueryValue(query.modality);
    if (query.limit > 0) url += "&limit=" + std::to_string(query.limit);
    std::vector<StudyRecord> studies;
    for (const nlohmann::json& s : Search(url)) {
        StudyRecord r;
        r.studyInstanceUid = RequiredUid(s, "0020000D", "study");
        r.patientName = DicomJsonText(s, "00100010");
        r.patientId = DicomJsonText(s, "00100020");
        r.studyDate = DicomJsonText(s, "00080020");
        r.studyTime = DicomJsonText(s, "00080030");
        r.accessionNumber = DicomJsonText(s, "00080050");
        r.studyDescription = DicomJsonText(s, "00081030");
        r.modalities = DicomJsonTexts(s, "00080061");
        // -1 cannot be confused with a value the archive sent, because DicomJsonInteger accepts no
        // minus sign.
        r.seriesCount = DicomJsonInteger(s, "00201206", -1);
        r.instanceCount = DicomJsonInteger(s, "00201208", -1);
        studies.push_back(std::move(r));
    }
    return studies;
}

std::vector<SeriesRecord> DicomWebClient::SearchSeries(const std::string& studyUid) {
    const std::string url = settings_.url + "/studies/" + CheckedUid(studyUid, "study") +
                            "/series?includefield=0008103E&includefield=00201209";
    std::vector<SeriesRecord> series;
    for (const nlohmann::json& s : Search(url)) {
        SeriesRecord r;
        r.seriesInstanceUid = RequiredUid(s, "0020000E", "series");
        r.modality = DicomJsonText(s, "00080060");
        r.seriesNumber = DicomJsonInteger(s, "00200011", -1);
        r.seriesDescription = DicomJsonText(s, "0008103E");
        r.instanceCount = DicomJsonInteger(s, "00201209", -1);
        series.push_back(std::move(r));
    }
    return series;
}

std::vector<InstanceRecord> DicomWebClient::SearchInstances(const std::string& studyUid, const std::string& seriesUid,
                                                            const std::string& sopInstanceUid) {
    std::string url = settings_.url + "/studies/" + CheckedUid(studyUid, "study") + "/series/" +
                      CheckedUid(seriesUid, "series") +
                      "/instances?includefield=00280008&includefield=00280010&includefield=00280011";
    // Empty means the whole series and has to skip the check, since CheckedUid refuses an empty
    // UID.
    if (!sopInstanceUid.empty()) url += "&SOPInstanceUID=" + CheckedUid(sopInstanceUid, "SOP instance");
    std::vector<InstanceRecord> instances;
    for (const nlohmann::json& s : Search(url)) {
        InstanceRecord r;
        r.sopClassUid = DicomJsonText(s, "00080016");
        r.sopInstanceUid = RequiredUid(s, "00080018", "instance");
        r.instanceNumber = DicomJsonInteger(s, "00200013", -1);
        r.frames = DicomJsonInteger(s, "00280008", -1);
        r.rows = DicomJsonInteger(s, "00280010", -1);
        r.columns = DicomJsonInteger(s, "00280011", -1);
        // An archive that ignores the filter answers the whole series.
        if (sopInstanceUid.empty() || r.sopInstanceUid == sopInstanceUid) instances.push_back(std::move(r));
    }
    return instances;
}

std::string DicomWebClient::InstanceUrl(const std::string& studyUid, const std::string& seriesUid,
                                        const std::string& sopInstanceUid) const {
    // The retrievals all build on this address, which keeps their UID checks in one place.
    return settings_.url + "/studies/" + CheckedUid(studyUid, "study") + "/series/" + CheckedUid(seriesUid, "series") +
           "/instances/" + CheckedUid(sopInstanceUid, "SOP instance");
}

std::string DicomWebClient::RetrieveInstance(const std::string& studyUid, const std::string& seriesUid,
                                             const std::string& sopInstanceUid) {
    const std::string url = InstanceUrl(studyUid, seriesUid, sopInstanceUid);
    // The bound covers the whole multipart body, so the delimiters and part headers count towards
    // it along with the instance.
    HttpCall call{"GET", url, {"Accept: multipart/related; type=\"application/dicom\""}, "",
                  settings_.maxInstanceBytes, {}};
    return OnlyPart(session_->Exchange(call), "application/dicom");
}

std::string DicomWebClient::RetrieveFrame(const std::string& studyUid, const std::string& seriesUid,
                                          const std::string& sopInstanceUid, int frame) {
    // Reported as an address failure, since the number becomes part of the path. A number above
    // the instance's frame count is left for the archive to answer.
    if (frame < 1) BadAddress("frame " + std::to_string(frame) + " asked; frames count from 1");
    const std::string url = InstanceUrl(studyUid, seriesUid, sopInstanceUid) + "/frames/" + std::to_string(frame);
    HttpCall call{"GET",
                  url,
                  {"Accept: multipart/related; type=\"application/octet-stream\"; transfer-syntax=1.2.840.10008.1.2.1"},
                  "",
                  settings_.maxInstanceBytes,
                  {}};
    return OnlyPart(session_->Exchange(call), "application/octet-stream");
}

RenderedImage DicomWebClient::RetrieveRendered(const std::string& studyUid, const std::string& seriesUid,
                                               const std::string& sopInstanceUid, int size) {
    std::string url = InstanceUrl(studyUid, seriesUid, sopInstanceUid) + "/rendered";
    // The size is used for both sides: 256 gives "?viewport=256,256". Zero or less leaves the
    // choice to the archive.
    if (size > 0) url += "?viewport=" + std::to_string(size) + "," + std::to_string(size);
    HttpCall call{"GET", url, {"Accept: image/jpeg"}, "", settings_.maxAnswerBytes, {}};
    HttpAnswer answer = session_->Exchange(call);
    const std::string type = ParseMediaType(answer.contentType).type;
    // PNG passes although only JPEG was asked for; the returned contentType tells the caller which
    // one it got.
    if (type != "image/jpeg" && type != "image/png")
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive rendered " + (type.empty() ? std::string("something of no type") : type.substr(0, 80)) +
                                ", not a JPEG or PNG picture");
    return {type, std::move(answer.body)};
}

// Sends all instances in one request, sorts the items of the reply into stored and failed, and
// throws if any failed. An outcome that is returned therefore has an empty failed list. After a
// throw the archive may still have kept the instances it did not refuse.
StoreOutcome DicomWebClient::Store(const std::vector<std::string>& instances, const std::string& studyUid) {
    const MultipartBody body = MakeMultipartRelated(instances, "application/dicom");
    // The Content-Type must be the one made together with this body, because it names the boundary
    // that separates the parts.
    HttpCall call{"POST",
                  settings_.url + "/studies/" + CheckedUid(studyUid, "study"),
                  {"Content-Type: " + body.contentType, "Accept: application/dicom+json"},
                  body.body,
                  settings_.maxAnswerBytes,
                  {409}};
    const HttpAnswer answer = session_->Exchange(call);
    StoreOutcome outcome;
    outcome.status = answer.status;
    // An empty reply is treated as an empty data set, in which neither sequence is found. A 2xx
    // answer then returns an outcome without any instance listed, while a 409 throws below.
    const std::vector<nlohmann::json> reply = JsonAnswer(answer);
    // STOW-RS answers one data set.
    const nlohmann::json response = reply.empty() ? nlohmann::json::object() : reply.front();
    if (const nlohmann::json* items = SequenceItems(response, "00081199"))
        for (const nlohmann::json& item : *items)
            if (item.is_object()) outcome.stored.push_back(StoredOf(item));
    if (const nlohmann::json* items = SequenceItems(response, "00081198"))
        for (const nlohmann::json& item : *items) {
            if (!item.is_object()) continue;
            // The code arrives in decimal: 273 equals 0x0111, so that instance is already held and
            // counts as stored. An item without a reason reads as 0 and counts as failed.
            const long reason = DicomJsonInteger(item, "00081197", 0);
            if (reason == kDuplicateInstance)
                outcome.stored.push_back(StoredOf(item));
            else
                outcome.failed.emplace_back(StoredOf(item), reason);
        }
    // A 409 whose refused items are all duplicates is a success, since they were put in stored
    // above. A 409 that lists nothing still throws, as nothing shows that any instance was kept.
    if (!outcome.failed.empty() || (answer.status == 409 && outcome.stored.empty())) {
        std::string reasons;
        for (const auto& [instance, reason] : outcome.failed) {
            char code[16];
            // Pads to four hexadecimal digits, the way the standard writes these codes: 42752
            // becomes 0xA700, and a missing reason 0x0000.
            std::snprintf(code, sizeof code, "0x%04lX", reason);
            reasons += (reasons.empty() ? "" : ", ") + instance.sopInstanceUid.substr(0, 64) + " (reason " + code + ")";
        }
        // The error's status() can be a 2xx here, because an archive may accept the request and
        // still refuse some of its instances.
        throw DicomWebError(DicomWebFailure::kStatus,
                            "DICOMweb POST " + call.url + ": the archive answered " + std::to_string(answer.status) +
                                " and refused " + (reasons.empty() ? std::string("the instances") : reasons),
                            answer.status);
    }
    return outcome;
}

}  // namespace lesion::host
