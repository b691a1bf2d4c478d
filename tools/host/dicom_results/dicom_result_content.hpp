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
#include "outline_source.hpp"
#include "review_score.hpp"
#include "ultrasound_calibration.hpp"

namespace lesion::host {

// Why the results cannot be written.
enum class DicomResultFailure {
    kSource,   // the image lacks what a result refers to it by
    kOutline,  // the outline encloses no region or leaves the image
    kTarget,   // a file cannot be written where it was asked for
    kBuild,    // DCMTK refused to build a result
    kIdentity, // a setting of the results' identity is not one DICOM can hold
};

// The results cannot be written. The message is one line, for the user.
class DicomResultError : public InputError {
public:
    DicomResultError(DicomResultFailure failure, const std::string& message)
        : InputError(message), failure_(failure) {}
    DicomResultFailure failure() const { return failure_; }

private:
    DicomResultFailure failure_;
};

// What the results of an outline drawn on a DICOM image (the frame it was
// read with) say of it.
struct DicomResultContent {
    std::vector<cv::Point> outline;  // pixel centres, image coordinates, in order
    // The library's proposal as it came (an automatic segmentation), or an
    // outline the user corrected or drew (semi-automatic, its observer a
    // person as well as the tool).
    OutlineSource outlineSource = OutlineSource::kLibrary;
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
