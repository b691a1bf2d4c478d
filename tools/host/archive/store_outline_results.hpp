// Storing an outline's DICOM results in the archive its image came from:
// the measurement report and the segmentation, made as segment --sr --seg
// makes them, sent together by STOW-RS into the image's study.
#pragma once

#include <string>

#include "archive_image.hpp"
#include "dicom_result_identity.hpp"
#include "dicom_results.hpp"
#include "dicomweb_client.hpp"
#include "outline_document.hpp"

namespace lesion::host {

struct StoredResults {
    long status = 0;  // the archive's HTTP status
    std::string reportUid;        // the SOP Instance UIDs the archive stored
    std::string segmentationUid;
};

// The results of `doc`, an outline of `image` (the frame it was decoded
// at), under `identity`. Throws DicomResultError when they cannot be made.
DicomResultBytes MakeOutlineResults(const ArchiveImage& image, const OutlineDocument& doc,
                                    const DicomResultIdentity& identity = {});

// Stores both results in `instance`'s study. Throws DicomWebError when the
// archive does not take both.
StoredResults StoreResults(DicomWebClient& client, const ArchiveInstance& instance, const DicomResultBytes& results);

// Both steps.
StoredResults StoreOutlineResults(DicomWebClient& client, const ArchiveImage& image, const ArchiveInstance& instance,
                                  const OutlineDocument& doc, const DicomResultIdentity& identity = {});

}  // namespace lesion::host
