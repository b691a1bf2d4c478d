// An image of a DICOMweb archive, fetched and decoded as an uploaded file is:
// what segment --dicomweb, the batch and the viewer's study browser outline.
#pragma once

#include <string>

#include "decode_image.hpp"
#include "dicomweb_client.hpp"

namespace lesion::host {

// Where an instance is in its archive.
struct ArchiveInstance {
    std::string studyUid;
    std::string seriesUid;
    std::string instanceUid;
};

struct ArchiveImage {
    std::string url;    // the instance's WADO-RS address (no credentials): its name in documents
    std::string bytes;  // the DICOM file as the archive sent it
    DecodedImage decoded;
};

// Fetches the whole instance and decodes frame `options.frame`. Throws
// DicomWebError when the archive does not give it, DecodeError when it is
// not an image the tools read.
ArchiveImage FetchArchiveImage(DicomWebClient& client, const ArchiveInstance& instance,
                               const DecodeOptions& options = {});

}  // namespace lesion::host
