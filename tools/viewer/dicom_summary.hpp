// What the page shows of a DICOM image beside it, so that the clinician sees
// whose image it is: the patient's name and ID and the study date.
#pragma once

#include <nlohmann/json.hpp>

#include "dicom_image.hpp"

namespace lesion::viewer {

// {"patient_name": "Family^Given^...", "patient_id", "study_date":
// "YYYYMMDD"}, each as the file holds it (empty when absent), in UTF-8:
// ASCII and ISO_IR 192 as they are, ISO_IR 100 (Latin-1) converted, any
// other byte that is no UTF-8 shown as U+FFFD.
nlohmann::ordered_json DicomSummaryJson(const host::DicomImageInfo& info);

}  // namespace lesion::viewer
