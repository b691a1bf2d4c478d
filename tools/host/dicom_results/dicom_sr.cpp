#include "dicom_sr.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmsr/cmr/cid244.h>
#include <dcmtk/dcmsr/cmr/cid4031.h>
#include <dcmtk/dcmsr/cmr/cid7469.h>
#include <dcmtk/dcmsr/cmr/tid1500.h>
#include <dcmtk/dcmsr/codes/dcm.h>
#include <dcmtk/dcmsr/codes/sct.h>
#include <dcmtk/dcmsr/codes/ucum.h>
#include <dcmtk/dcmsr/dsrdoc.h>
#include <dcmtk/dcmsr/dsrimgvl.h>
#include <dcmtk/dcmsr/dsrnumvl.h>
#include <dcmtk/dcmsr/dsrscovl.h>

#include "descriptor_fields.hpp"
#include "dicom_result_content.hpp"
#include "dicom_result_codes.hpp"
#include "dicom_result_source.hpp"
#include "measurement_fields.hpp"

namespace lesion::host {

namespace {

// The software as an observer of the report: one device UID for every copy
// of the tool (a UUID-derived UID).
constexpr const char* kDeviceObserverUid = "2.25.18984838363370836640316188372079046835";

// Digits of the review's score in its text.
constexpr int kReviewScoreDecimals = 3;

void Check(const OFCondition& status, const char* what) {
    if (status.bad())
        throw DicomResultError(DicomResultFailure::kBuild, std::string("cannot build the measurement report (") +
                                                                what + "): " + status.text());
}

void Check(size_t nodeId, const char* what) {
    if (nodeId == 0)
        throw DicomResultError(DicomResultFailure::kBuild,
                               std::string("cannot build the measurement report (") + what + ")");
}

DSRCodedEntryValue Code(const ResultCode& c) { return DSRCodedEntryValue(c.value, c.scheme, c.meaning); }

std::string Decimal(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Adds a content item of `type` named `concept` after the current one
// (below it when `below`), leaving the cursor on it.
DSRContentItem& Add(DSRDocumentTree& tree, DSRTypes::E_RelationshipType relation, DSRTypes::E_ValueType type,
                    const DSRCodedEntryValue& concept, bool below, const char* what) {
    Check(below ? tree.addChildContentItem(relation, type, concept) : tree.addContentItem(relation, type, concept),
          what);
    return tree.getCurrentContentItem();
}

const ResultCode& SpacingSourceCode(SpacingSource source) {
    switch (source) {
        case SpacingSource::kUltrasoundRegion: return kCodeSpacingUltrasoundRegion;
        case SpacingSource::kUser: return kCodeSpacingUser;
        case SpacingSource::kNone: break;
    }
    return kCodeSpacingNone;
}

// The person who corrected an outline, as the report names its observer:
// the login name of the account that ran the tool (the viewer's server, the
// command line, the Python process), made a valid person name; the tools
// know no other name of the user.
std::string PersonObserverName() {
    std::string name;
    if (const passwd* account = ::getpwuid(::geteuid()); account != nullptr && account->pw_name != nullptr)
        name = account->pw_name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    if (name.size() > 63) name.resize(63);
    // The family name component, closed by its delimiter: a name without
    // one reads as ACR-NEMA's retired form.
    return (name.empty() ? "unknown" : name) + "^";
}

// The report's frame: observers (the user who corrected the outline, if one
// did, then the tool: DCMTK puts a person before a device, and only a
// person added after the device keeps each observer's items together),
// procedure, image library, then an empty Imaging
// Measurements container, left current in `doc`'s tree.
void BuildReportFrame(const DicomResultContent& result, const ResultSource& source, DSRDocument& doc) {
    TID1500_MeasurementReport report(CMR_CID7021::ImagingMeasurementReport);
    Check(report.setLanguage(CID5000_Languages::English), "language");
    Check(report.getObservationContext().addDeviceObserver(kDeviceObserverUid, kResultSoftwareName,
                                                           kResultSoftwareName, kResultSoftwareName),
          "observer");
    if (result.outlineSource == OutlineSource::kUser)
        Check(report.getObservationContext().addPersonObserver(PersonObserverName()), "person observer");
    Check(report.addProcedureReported(CMR_CID100::ImagingProcedure), "procedure reported");
    Check(report.getImageLibrary().createNewImageLibrary(), "image library");
    Check(report.getImageLibrary().addImageGroup(), "image library");
    DcmItem image;
    PutImageDescriptors(source, image);
    const OFCondition entry =
        report.getImageLibrary().addImageEntry(image, TID1600_ImageLibrary::withAllDescriptors);
    if (entry != CMR_EC_NoImageLibraryEntryDescriptorsToBeAdded) Check(entry, "image library entry");
    Check(doc.setTreeFromRootTemplate(report), "set the tree");
}

// New series in the image's study; this tool as the equipment.
void SetSeriesAndEquipment(const ResultSource& source, DSRDocument& doc) {
    Check(doc.createNewSeriesInStudy(source.studyInstanceUid.c_str()), "study");
    Check(doc.setSeriesDescription("Breast lesion measurements"), "series description");
    Check(doc.setSeriesNumber("902"), "series number");
    Check(doc.setManufacturer(kResultSoftwareName), "manufacturer");
    Check(doc.setManufacturerModelName(kResultSoftwareName), "model");
    Check(doc.setDeviceSerialNumber(kResultDeviceSerialNumber), "serial number");
    Check(doc.setSoftwareVersions(ResultSoftwareVersion()), "software version");
    Check(doc.getCodingSchemeIdentification().addItem(kPrivateScheme, "", kPrivateSchemeName, kResultSoftwareName),
          "coding scheme");
}

// The lesion's planar region group (TID 1410) below Imaging Measurements,
// naming its template (readers index planar groups by it), with its
// tracking identifier and UID, finding, and finding site with the breast's
// laterality when the image gives it, left current. DCMTK 3.6.7 has classes
// for TID 1500's volumetric (TID 1411) and image-level (TID 1501) groups but
// none for this one, so it is built content item by content item.
void AddMeasurementGroup(DSRDocumentTree& tree, const ResultSource& source, const std::string& trackingUid) {
    Check(tree.gotoNamedNode(DSRCodedEntryValue(CODE_DCM_ImagingMeasurements)), "imaging measurements");
    DSRContentItem& group = Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Container,
                                DSRCodedEntryValue(CODE_DCM_MeasurementGroup), true, "measurement group");
    Check(group.setContinuityOfContent(DSRTypes::COC_Separate), "continuity");
    Check(group.setTemplateIdentification("1410", "DCMR"), "template");
    Check(Add(tree, DSRTypes::RT_hasObsContext, DSRTypes::VT_Text, DSRCodedEntryValue(CODE_DCM_TrackingIdentifier),
              true, "tracking identifier")
              .setStringValue(kResultTrackingIdentifier),
          "tracking identifier");
    Check(Add(tree, DSRTypes::RT_hasObsContext, DSRTypes::VT_UIDRef,
              DSRCodedEntryValue(CODE_DCM_TrackingUniqueIdentifier), false, "tracking UID")
              .setStringValue(trackingUid.c_str()),
          "tracking UID");
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Code, DSRCodedEntryValue(CODE_DCM_Finding), false,
              "finding")
              .setCodeValue(Code(kCodeLesion)),
          "finding");
    Check(Add(tree, DSRTypes::RT_hasConceptMod, DSRTypes::VT_Code, DSRCodedEntryValue(CODE_SCT_FindingSite),
              false, "finding site")
              .setCodeValue(CMR_CID4031::getCodedEntry(CMR_CID4031::Breast)),
          "finding site");
    if (source.laterality != 0) {
        Check(Add(tree, DSRTypes::RT_hasConceptMod, DSRTypes::VT_Code, DSRCodedEntryValue(CODE_SCT_Laterality),
                  true, "laterality")
                  .setCodeValue(CMR_CID244::getCodedEntry(source.laterality == 'L' ? CMR_CID244::Left
                                                                                   : CMR_CID244::Right)),
              "laterality");
        tree.goUp();
    }
}

// The outline, closed, at pixel centres, selected from the source frame.
void AddOutline(DSRDocumentTree& tree, const DicomResultContent& result, const ResultSource& source) {
    DSRSpatialCoordinatesValue outline(DSRTypes::GT_Polyline);
    for (const cv::Point& p : result.outline)
        outline.getGraphicDataList().addItem(OFstatic_cast(Float32, p.x + 0.5), OFstatic_cast(Float32, p.y + 0.5));
    outline.getGraphicDataList().addItem(OFstatic_cast(Float32, result.outline.front().x + 0.5),
                                         OFstatic_cast(Float32, result.outline.front().y + 0.5));
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_SCoord, DSRCodedEntryValue(CODE_DCM_ImageRegion), false,
              "image region")
              .setSpatialCoordinates(outline),
          "image region");
    DSRImageReferenceValue image(source.sopClassUid.c_str(), source.sopInstanceUid.c_str());
    if (source.frameCount > 1) image.getFrameList().addItem(source.frame);
    Check(tree.addContentItem(DSRTypes::RT_selectedFrom, DSRTypes::VT_Image, DSRTypes::AM_belowCurrent),
          "source image");
    Check(tree.getCurrentContentItem().setImageReference(image), "source image");
    tree.goUp();
}

// Long axis, short axis, area, width and depth, each as the outline
// document's field prints it; only with a spacing from the scanner or the
// user. The width and depth only when measured: a host's version 2 record
// does not carry them (zero there).
void AddMeasurements(DSRDocumentTree& tree, const DicomResultContent& result) {
    const std::optional<MillimetreMeasurements>& mm = result.measurements.mm;
    if (result.spacingSource == SpacingSource::kNone || !mm) return;
    const bool sized = result.measurements.width_px > 0 && result.measurements.depth_px > 0;
    const DSRCodedEntryValue squareMillimetre = Code(kCodeSquareMillimetre);
    const struct {
        CMR_CID7469::EnumType concept;
        const char* field;
        DSRCodedEntryValue unit;
        bool written;
    } numbers[] = {
        {CMR_CID7469::LongAxis, "long_axis_mm", CODE_UCUM_Millimeter, true},
        {CMR_CID7469::ShortAxis, "short_axis_mm", CODE_UCUM_Millimeter, true},
        {CMR_CID7469::Area, "area_mm2", squareMillimetre, true},
        {CMR_CID7469::Width, "width_mm", CODE_UCUM_Millimeter, sized},
        {CMR_CID7469::Depth, "depth_mm", CODE_UCUM_Millimeter, sized},
    };
    for (const auto& n : numbers) {
        if (!n.written) continue;
        const MeasurementField& f = FindMeasurementField(n.field);
        const std::string value = Decimal(f.value(result.measurements).get<double>(), f.decimals);
        Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Num, CMR_CID7469::getCodedEntry(n.concept), false,
                  n.field)
                  .setNumericValue(DSRNumericMeasurementValue(value.c_str(), n.unit)),
              n.field);
    }
}

// The coded concept and values of a descriptor of the table, by its key,
// in the table's order of values.
struct CodedDescriptor {
    DSRCodedEntryValue concept;
    std::vector<DSRCodedEntryValue> values;
};

CodedDescriptor CodesOf(const std::string& key) {
    if (key == "orientation") return {CODE_DCM_Orientation, {CODE_DCM_Parallel, CODE_DCM_NotParallel}};
    if (key == "shape")
        return {Code(kCodeShape), {Code(kCodeOvalShape), Code(kCodeRoundShape), Code(kCodeIrregularShape)}};
    if (key == "margin") return {CODE_DCM_Margins, {Code(kCodeCircumscribedLesion), Code(kCodeNotCircumscribed)}};
    throw DicomResultError(DicomResultFailure::kBuild, "cannot build the measurement report: no codes for " + key);
}

// The descriptors as coded qualitative evaluations of the lesion, then one
// text with the figure each was read from and its rule: they are proposals.
void AddDescriptors(DSRDocumentTree& tree, const LesionDescriptors& d) {
    std::string figures;
    for (const DescriptorField& f : DescriptorFields()) {
        const CodedDescriptor codes = CodesOf(f.key);
        const std::size_t value = static_cast<std::size_t>(f.value(d));
        if (codes.values.size() != f.values.size() || value >= codes.values.size())
            throw DicomResultError(DicomResultFailure::kBuild,
                                   std::string("cannot build the measurement report: the codes of ") + f.key +
                                       " are not its values");
        Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Code, codes.concept, false, f.key)
                  .setCodeValue(codes.values[value]),
              f.key);
        figures += std::string(figures.empty() ? "" : "; ") + f.key + " " + f.values[value] + ": " +
                   f.figure(d).Text() + " (" + f.rule() + ")";
    }
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Text, Code(kCodeDescriptorFigures), false, "descriptor figures")
              .setStringValue(figures.c_str()),
          "descriptor figures");
}

// Whether the outline is the tool's as it came or the user's.
void AddOutlineSource(DSRDocumentTree& tree, const DicomResultContent& result) {
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Code, Code(kCodeOutlineSource), false, "outline source")
              .setCodeValue(Code(result.outlineSource == OutlineSource::kUser ? kCodeOutlineByUser
                                                                               : kCodeOutlineByLibrary)),
          "outline source");
}

// Where the millimetres came from, and why there are none.
void AddSpacingSource(DSRDocumentTree& tree, const DicomResultContent& result) {
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Code, Code(kCodePixelSpacingSource), false,
              "spacing source")
              .setCodeValue(Code(SpacingSourceCode(result.spacingSource))),
          "spacing source");
    if (result.spacingReason)
        Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Text, Code(kCodeSpacingNote), false, "spacing note")
                  .setStringValue(result.spacingReason->c_str()),
              "spacing note");
}

// Whether the outline was flagged for review, its score and reasons.
void AddReview(DSRDocumentTree& tree, const Review& review) {
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Code, Code(kCodeFlaggedForReview), false, "review")
              .setCodeValue(Code(review.flag ? kCodeYes : kCodeNo)),
          "review");
    std::string why = "score " + Decimal(review.score, kReviewScoreDecimals);
    for (const ReviewReason reason : review.reasons) why += std::string("; ") + ReviewReasonText(reason);
    Check(Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Text, Code(kCodeReviewReasons), false, "review reasons")
              .setStringValue(why.c_str()),
          "review reasons");
}

// The source image and the segmentation written beside the report.
void AddEvidence(DSRDocument& doc, const ResultSource& source, const std::optional<WrittenInstance>& segmentation) {
    DSRSOPInstanceReferenceList& evidence = doc.getCurrentRequestedProcedureEvidence();
    Check(evidence.addItem(source.studyInstanceUid.c_str(), source.seriesInstanceUid.c_str(),
                           source.sopClassUid.c_str(), source.sopInstanceUid.c_str()),
          "evidence");
    if (segmentation)
        Check(evidence.addItem(source.studyInstanceUid.c_str(), segmentation->seriesInstanceUid.c_str(),
                               segmentation->sopClassUid.c_str(), segmentation->sopInstanceUid.c_str()),
              "evidence");
}

}  // namespace

void BuildDicomMeasurementReport(const DicomResultContent& result, const ResultSource& source,
                                 const ResultUids& uids, const DicomResultIdentity& identity,
                                 const std::optional<WrittenInstance>& segmentation, DcmFileFormat& file) {
    DSRDocument doc(DSRTypes::DT_EnhancedSR);
    SetSeriesAndEquipment(source, doc);
    BuildReportFrame(result, source, doc);
    DSRDocumentTree& tree = doc.getTree();
    AddMeasurementGroup(tree, source, uids.tracking);
    AddOutline(tree, result, source);
    AddOutlineSource(tree, result);
    AddMeasurements(tree, result);
    if (result.descriptors) AddDescriptors(tree, *result.descriptors);
    AddSpacingSource(tree, result);
    if (result.review) AddReview(tree, *result.review);
    AddEvidence(doc, source, segmentation);
    // Written by the tool in one go, unverified: a person verifies it.
    Check(doc.completeDocument(), "completion");
    Check(doc.write(*file.getDataset()), "write");
    CopyPatientStudyInstitution(source, *file.getDataset());
    ApplyResultIdentity(identity, {uids.report, uids.reportSeries}, *file.getDataset());
}

}  // namespace lesion::host
