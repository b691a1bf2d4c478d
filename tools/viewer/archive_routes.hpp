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
//   POST /api/archive/store?study=S&series=E&instance=I&x=X&y=Y&width=W&height=H
//        [&frame=N][&spacing=MM][&review=none][&name=NAME], body: the user's
//        outline (x,y lines) or nothing for the library's
//        the instance fetched by the server, the outline made as /api/sr
//        makes it, its report and segmentation stored in the instance's study
//        -> {"status": the archive's, "stored": [{"kind": "report"|"segmentation",
//            "sop_instance_uid"}]}
//
// The archive's refusals keep their meaning: an instance it does not hold
// is 404, an unusable UID 400, anything else it fails at 502 (504 for a
// timeout), each {"error": MESSAGE}.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "decode_image.hpp"
#include "dicom_result_identity.hpp"
#include "dicomweb_settings.hpp"
#include "http_server.hpp"
#include "outline_document.hpp"

namespace lesion::viewer {

struct ArchiveRoutes {
    std::optional<host::DicomWebSettings> archive;  // none: the browser is off
    host::DicomResultIdentity identity;             // of the results stored
    std::size_t maxPixels = 0;                      // the instances outlined, as uploads
};

// The outline document of a request (its rectangle, outline body, spacing,
// review) on an image: the viewer's, so that a stored outline is the one
// /api/sr would make.
using ArchiveOutliner =
    std::function<host::OutlineDocument(const HttpRequest& request, std::shared_ptr<const host::DecodedImage> image)>;

// The answer to a request under /api/archive; nothing for other paths.
std::optional<HttpResponse> AnswerArchiveRequest(const HttpRequest& request, const ArchiveRoutes& routes,
                                                 const ArchiveOutliner& outliner);

}  // namespace lesion::viewer
