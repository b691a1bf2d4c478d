// The codes the DICOM results are written with that DCMTK 3.6.7 has no
// constant for, each in one place: standard codes (SNOMED CT "SCT", UCUM),
// and the few concepts of this tool without one in its private coding
// scheme (designator 99LSNCTR), declared in the report's coding scheme
// table. The others come from DCMTK's own tables: Breast from CID 4031
// (CMR_CID4031), Long Axis, Short Axis, Area, Width and Depth from CID 7469
// (CMR_CID7469), Left and Right from CID 244 (CMR_CID244), millimetres and
// the report's concept names from its code headers (CODE_UCUM_Millimeter,
// CODE_SCT_FindingSite, CODE_DCM_*).
#pragma once

namespace lesion::host {

struct ResultCode {
    const char* value;
    const char* scheme;
    const char* meaning;
};

inline constexpr ResultCode kCodeLesion{"52988006", "SCT", "Lesion"};
inline constexpr ResultCode kCodeMorphologicallyAbnormalStructure{"49755003", "SCT",
                                                                  "Morphologically Abnormal Structure"};
inline constexpr ResultCode kCodeYes{"373066001", "SCT", "Yes"};
inline constexpr ResultCode kCodeNo{"373067005", "SCT", "No"};
inline constexpr ResultCode kCodeSquareMillimetre{"mm2", "UCUM", "square millimeter"};

// The lexicon descriptors' codes DCMTK has no constant for (it has the
// concepts Orientation and Margins and the orientation's values, CID 6152):
// the breast imaging report's concept Shape (TID 4206), the shape's values
// (CID 6005, Characteristics of Shape from BI-RADS) and the circumscribed
// margin (CID 6007, Characteristics of Margin from BI-RADS). CID 6007 has
// no code for "not circumscribed", the lexicon's heading over indistinct,
// angular, microlobulated and spiculated: it is this tool's, below.
inline constexpr ResultCode kCodeShape{"107644003", "SCT", "Shape"};
inline constexpr ResultCode kCodeOvalShape{"84360004", "SCT", "Ovoid shape (Oval)"};
inline constexpr ResultCode kCodeRoundShape{"42700002", "SCT", "Round shape"};
inline constexpr ResultCode kCodeIrregularShape{"49608001", "SCT", "Irregular"};
inline constexpr ResultCode kCodeCircumscribedLesion{"129738007", "SCT", "Circumscribed lesion"};

// This tool's own concepts.
inline constexpr const char* kPrivateScheme = "99LSNCTR";
inline constexpr const char* kPrivateSchemeName = "lesion-contour codes";
inline constexpr ResultCode kCodePixelSpacingSource{"SPACINGSRC", kPrivateScheme, "Pixel spacing source"};
inline constexpr ResultCode kCodeSpacingUltrasoundRegion{"USREGION", kPrivateScheme,
                                                         "Scanner's ultrasound region calibration"};
inline constexpr ResultCode kCodeSpacingUser{"USER", kPrivateScheme, "Pixel spacing given by the user"};
inline constexpr ResultCode kCodeSpacingNone{"NONE", kPrivateScheme, "No pixel spacing"};
inline constexpr ResultCode kCodeSpacingNote{"SPACINGNOTE", kPrivateScheme, "Pixel spacing note"};
inline constexpr ResultCode kCodeFlaggedForReview{"REVIEWFLAG", kPrivateScheme, "Outline flagged for review"};
inline constexpr ResultCode kCodeReviewReasons{"REVIEWWHY", kPrivateScheme, "Outline review score and reasons"};
inline constexpr ResultCode kCodeNotCircumscribed{"NOTCIRC", kPrivateScheme, "Not circumscribed margin"};
inline constexpr ResultCode kCodeDescriptorFigures{"DESCFIG", kPrivateScheme, "Descriptor figures and rules"};
inline constexpr ResultCode kCodeOutlineSource{"OUTLINESRC", kPrivateScheme, "Outline source"};
inline constexpr ResultCode kCodeOutlineByLibrary{"OUTLINELIB", kPrivateScheme, "Outline by lesion-contour, not edited"};
inline constexpr ResultCode kCodeOutlineByUser{"OUTLINEUSER", kPrivateScheme, "Outline edited or drawn by the user"};

// The lesion's tracking identifier in both results; its tracking UID is
// made once per pair.
inline constexpr const char* kResultTrackingIdentifier = "Breast lesion 1";
// Software has no serial number; the equipment modules require a value.
inline constexpr const char* kResultDeviceSerialNumber = "none";

}  // namespace lesion::host
