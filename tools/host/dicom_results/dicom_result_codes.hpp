// The codes the DICOM results are written with, each in one place. Standard
// codes (SNOMED CT "SCT", DICOM "DCM", UCUM) where one exists; the few
// concepts of this tool without one are in its private coding scheme
// (designator 99LSNCTR), declared in the report's coding scheme table.
#pragma once

namespace lesion::host {

struct ResultCode {
    const char* value;
    const char* scheme;
    const char* meaning;
};

inline constexpr ResultCode kCodeBreast{"76752008", "SCT", "Breast"};
inline constexpr ResultCode kCodeLesion{"52988006", "SCT", "Lesion"};
inline constexpr ResultCode kCodeMorphologicallyAbnormalStructure{"49755003", "SCT",
                                                                  "Morphologically Abnormal Structure"};
inline constexpr ResultCode kCodeLongAxis{"103339001", "SCT", "Long Axis"};
inline constexpr ResultCode kCodeShortAxis{"103340004", "SCT", "Short Axis"};
inline constexpr ResultCode kCodeArea{"42798000", "SCT", "Area"};
inline constexpr ResultCode kCodeYes{"373066001", "SCT", "Yes"};
inline constexpr ResultCode kCodeNo{"373067005", "SCT", "No"};
// The size a breast report gives (linear measurements, CID 7470).
inline constexpr ResultCode kCodeWidth{"103355008", "SCT", "Width"};
inline constexpr ResultCode kCodeDepth{"131197000", "SCT", "Depth"};
inline constexpr ResultCode kCodeMillimetre{"mm", "UCUM", "millimeter"};
inline constexpr ResultCode kCodeSquareMillimetre{"mm2", "UCUM", "square millimeter"};

// The lexicon descriptors as qualitative evaluations: the concept names of
// the breast imaging report's finding (TID 4206) and, for each, its values in
// the order of the descriptor table's (descriptor_fields.hpp): orientation
// CID 6152, shape CID 6005 (BI-RADS shape), margin CID 6007 (BI-RADS margin),
// which has no code for "not circumscribed" (the lexicon's heading over
// indistinct, angular, microlobulated and spiculated): it is this tool's.
struct DescriptorCodes {
    const char* key;  // the descriptor table's key
    ResultCode concept;
    ResultCode values[3];
    int valueCount;
};
inline constexpr const char* kPrivateScheme = "99LSNCTR";
inline constexpr DescriptorCodes kDescriptorCodes[] = {
    {"orientation", {"111354", "DCM", "Orientation"},
     {{"111355", "DCM", "Parallel"}, {"111356", "DCM", "Not parallel"}, {}}, 2},
    {"shape", {"107644003", "SCT", "Shape"},
     {{"84360004", "SCT", "Ovoid shape (Oval)"}, {"42700002", "SCT", "Round shape"}, {"49608001", "SCT", "Irregular"}},
     3},
    {"margin", {"111037", "DCM", "Margins"},
     {{"129738007", "SCT", "Circumscribed lesion"}, {"NOTCIRC", kPrivateScheme, "Not circumscribed margin"}, {}}, 2},
};

// This tool's own concepts.
inline constexpr const char* kPrivateSchemeName = "lesion-contour codes";
inline constexpr ResultCode kCodePixelSpacingSource{"SPACINGSRC", kPrivateScheme, "Pixel spacing source"};
inline constexpr ResultCode kCodeSpacingUltrasoundRegion{"USREGION", kPrivateScheme,
                                                         "Scanner's ultrasound region calibration"};
inline constexpr ResultCode kCodeSpacingUser{"USER", kPrivateScheme, "Pixel spacing given by the user"};
inline constexpr ResultCode kCodeSpacingNone{"NONE", kPrivateScheme, "No pixel spacing"};
inline constexpr ResultCode kCodeSpacingNote{"SPACINGNOTE", kPrivateScheme, "Pixel spacing note"};
inline constexpr ResultCode kCodeFlaggedForReview{"REVIEWFLAG", kPrivateScheme, "Outline flagged for review"};
inline constexpr ResultCode kCodeReviewReasons{"REVIEWWHY", kPrivateScheme, "Outline review score and reasons"};
inline constexpr ResultCode kCodeDescriptorFigures{"DESCFIG", kPrivateScheme, "Descriptor figures and rules"};

// The lesion's tracking identifier in both results; its tracking UID is
// made once per pair.
inline constexpr const char* kResultTrackingIdentifier = "Breast lesion 1";
// Software has no serial number; the equipment modules require a value.
inline constexpr const char* kResultDeviceSerialNumber = "none";

}  // namespace lesion::host
