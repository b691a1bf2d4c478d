/*
 * Turns an outline into a DICOM report and a segmentation, sends both in one store request to the
 * study of the source image, and sorts the UIDs in the archive's answer by SOP class. The results
 * are made before the archive is contacted, so a source that is not DICOM throws with nothing
 * sent.
 */
#include "store_outline_results.hpp"

#include "dicom_result_content_of.hpp"
#include "dicom_results.hpp"
#include "dicomweb_error.hpp"

namespace lesion::host {

namespace {
constexpr const char* kSegmentationStorage = "1.2.840.10008.5.1.4.1.1.66.4";
}  // namespace

DicomResultBytes MakeOutlineResults(const ArchiveImage& image, const OutlineDocument& doc,
                                    const DicomResultIdentity& identity) {
    // The writer below dereferences decoded.dicom, so an image of any other format has to stop
    // here.
    if (!image.decoded.dicom)
        throw DicomResultError(DicomResultFailure::kSource, "the archive's instance is a " + std::string(image.decoded.format->name) +
                                                                " image, not DICOM: no DICOM results refer to it");
    return DicomResultsWriter(*image.decoded.dicom, identity).Write(DicomResultContentOf(doc));
}

StoredResults StoreResults(DicomWebClient& client, const ArchiveInstance& instance, const DicomResultBytes& results) {
    const StoreOutcome outcome = client.Store({results.report, results.segmentation}, instance.studyUid);
    StoredResults stored;
    stored.status = outcome.status;
    // Any class other than segmentation counts as the report, and a class listed twice keeps its
    // last UID.
    for (const StoredInstance& s : outcome.stored)
        (s.sopClassUid == kSegmentationStorage ? stored.segmentationUid : stored.reportUid) = s.sopInstanceUid;
    // The status alone does not decide: an answer listing just the report leaves segmentationUid
    // empty and throws.
    if (stored.reportUid.empty() || stored.segmentationUid.empty())
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive answered " + std::to_string(outcome.status) +
                                " without listing both the report and the segmentation as stored");
    return stored;
}

StoredResults StoreOutlineResults(DicomWebClient& client, const ArchiveImage& image, const ArchiveInstance& instance,
                                  const OutlineDocument& doc, const DicomResultIdentity& identity) {
    return StoreResults(client, instance, MakeOutlineResults(image, doc, identity));
}

}  // namespace lesion::host
