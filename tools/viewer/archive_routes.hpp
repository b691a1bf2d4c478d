// The study browser's API, when the viewer is served with an archive
// (`serve --dicomweb URL`). The archive's address and credentials stay here:
// the page names studies, series and instances by their UIDs only.
//
//   GET  /api/archive                 {"enabled": true|false}
//   GET  /api/archive/studies?patient_id=&patient_name=&date_from=&date_to=
//        -> [{"study_uid", "patient_name", "patient_id", "study_date", ...}]
//        (ultrasound studies; the name matched as a prefix unless it holds * or ?)
//   GET  /api/archive/series?study=S    -> [{"series_uid", "modality", "number", ...}]
//   GET  /api/archive/instances?study=S&series=E -> [{"instance_uid", "number", "frames", ...}]
//   GET  /api/archive/instance?study=S&series=E&instance=I   the DICOM file
//   GET  /api/archive/thumbnail?study=S&series=E&instance=I  the archive's
//        rendering, at most 128 pixels a side (404 when it renders none)
//   POST /api/archive/store?study=S&series=E&instance=I&x=X&y=Y&width=W&height=H[&frame=N]
//        the instance outlined in the rectangle (reviewed as
//        /api/outline), its report and segmentation written as /api/sr and
//        /api/seg write them and stored in its study
//        -> {"status": the archive's, "stored": [{"kind": "report"|"segmentation",
//            "sop_instance_uid"}]}
//
// The archive's refusals keep their meaning: an instance it does not hold
// is 404, an unusable UID 400, anything else it fails at 502 (504 for a
// timeout), each {"error": MESSAGE}.
#pragma once

#include <cstddef>
#include <optional>

#include "dicom_result_identity.hpp"
#include "dicomweb_settings.hpp"
#include "http_server.hpp"

namespace lesion::viewer {

// The answer to a request under /api/archive; nothing for other paths.
// The results stored are under `identity`; `maxPixels` bounds the instances
// outlined, as it bounds uploads.
std::optional<HttpResponse> AnswerArchiveRequest(const HttpRequest& request,
                                                 const std::optional<host::DicomWebSettings>& archive,
                                                 const host::DicomResultIdentity& identity, std::size_t maxPixels);

}  // namespace lesion::viewer
