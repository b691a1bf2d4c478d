// What the DICOM results (the measurement report and the segmentation) are
// written from: plain values, so that any tool can fill them from its own
// outline document. Both writers take this one struct.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "input_error.hpp"
#include "lesion_descriptors.hpp"
#include "measurements.hpp"
#include "review_score.hpp"
#include "ultrasound_calibration.hpp"

namespace lesion::host {

// The results cannot be written: the source is not a DICOM image, or the
// target cannot be written. The message is one line, for the user.
class DicomResultError : public InputError {
public:
    using InputError::InputError;
};

struct DicomResultContent {
    std::string sourcePath;  // the DICOM image the outline was drawn on
    int frame = 1;           // 1-based frame of that image
    std::vector<cv::Point> outline;  // pixel centres, image coordinates, in order
    // The outline's measurements; their millimetres are written only when
    // the spacing came from the scanner's region or the user.
    Measurements measurements;
    // The proposed lexicon descriptors: qualitative evaluations in the report.
    std::optional<LesionDescriptors> descriptors;
    // Where the millimetres per pixel came from: only the scanner's own
    // calibration (its ultrasound region) or a spacing the user gave makes a
    // length in millimetres.
    SpacingSource spacingSource = SpacingSource::kNone;
    std::optional<std::string> spacingReason;  // why none, or what the user's spacing overrode
    std::optional<Review> review;  // the outline's review: its evaluation in the report
};

// The identifiers of a written instance, for references to it.
struct WrittenInstance {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string seriesInstanceUid;
};

// The name and version the results give as their equipment and algorithm.
inline constexpr const char* kResultSoftwareName = "lesion-contour";
const char* ResultSoftwareVersion();

}  // namespace lesion::host
