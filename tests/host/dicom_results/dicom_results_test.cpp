// The DICOM results written for the test images of make_result_sources.py,
// read back with DCMTK: the segmentation's frame is the filled outline pixel
// for pixel, the report's outline is the outline's points, its numbers are
// the measurements at the report's digits, only with a spacing. The files
// stay in LESION_DICOM_RESULTS_DIR for the validators (validate_dicom_results.sh)
// and for a second reader, pydicom (check_dicom_results.py).
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmseg/segdoc.h>
#include <dcmtk/dcmseg/segutils.h>
#include <dcmtk/dcmsr/cmr/cid7469.h>
#include <dcmtk/dcmsr/codes/dcm.h>
#include <dcmtk/dcmsr/dsrdoc.h>
#include <dcmtk/dcmsr/dsrnumvl.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "descriptor_fields.hpp"
#include "dicom_image.hpp"
#include "dicom_result_codes.hpp"
#include "dicom_results.hpp"
#include "dicom_seg.hpp"
#include "dicom_sr.hpp"
#include "lesion_descriptors.hpp"
#include "measurement_fields.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"
#include "support/library_call.hpp"

namespace lesion::host {
namespace {

const std::string kSources = LESION_RESULT_SOURCES_DIR;
const std::string kResults = LESION_DICOM_RESULTS_DIR;

// The example's rectangle, and where it lies on the mirrored frames.
constexpr int kWidth = 557, kHeight = 471;
const RoiRect kRoi{153, 139, 216, 124};

Review Reviewed(double score, bool flag, std::vector<ReviewReason> reasons) {
    Review r;
    r.score = score;
    r.flag = flag;
    r.reasons = std::move(reasons);
    return r;
}

struct ResultCase {
    const char* name;
    const char* source;
    int frame;
    RoiRect roi;
    SpacingSource spacingSource;
    std::optional<PixelSpacing> spacing;
    std::optional<std::string> reason;
    std::optional<Review> review;
};

const ResultCase kCases[] = {
    {"calibrated", "calibrated.dcm", 1, kRoi, SpacingSource::kUltrasoundRegion,
     PixelSpacing{0.1, 0.1}, std::nullopt, Reviewed(0.91, false, {})},
    {"uncalibrated", "uncalibrated.dcm", 1, kRoi, SpacingSource::kNone, std::nullopt,
     "no ultrasound regions in the file", std::nullopt},
    {"anisotropic", "anisotropic.dcm", 1, kRoi, SpacingSource::kUltrasoundRegion,
     PixelSpacing{0.1, 0.15}, std::nullopt, std::nullopt},
    {"cine_frame2", "cine_3frames.dcm", 2, {kWidth - kRoi.x - kRoi.width, kRoi.y, kRoi.width, kRoi.height},
     SpacingSource::kUltrasoundRegion, PixelSpacing{0.1, 0.1}, std::nullopt,
     Reviewed(0.35, true, {ReviewReason::kLowContrast, ReviewReason::kDarkPastOutline})},
    {"cine_frame3_user", "cine_3frames.dcm", 3, {kRoi.x, kHeight - kRoi.y - kRoi.height, kRoi.width, kRoi.height},
     SpacingSource::kUser, PixelSpacing{0.2, 0.2}, "overrides the file's ultrasound region",
     std::nullopt},
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// A field of the outline document as its table prints it.
std::string Printed(const Measurements& m, const std::string& name) {
    for (const MeasurementField& f : MeasurementFields())
        if (name == f.name) {
            char text[32];
            std::snprintf(text, sizeof text, "%.*f", f.decimals, f.value(m).get<double>());
            return text;
        }
    ADD_FAILURE() << "no field " << name;
    return {};
}

// The outline of the case's frame (its picture, as the library takes it)
// and its measurements, as the outline document holds them.
DicomResultContent Outline(const ResultCase& c) {
    const cv::Mat picture =
        cv::imread(kSources + "/frame_" + std::to_string(c.frame) + ".png", cv::IMREAD_COLOR);
    EXPECT_FALSE(picture.empty());
    const test::CallOutcome call = test::CallLibrary(picture, c.roi);
    EXPECT_GT(call.n, 10);
    DicomResultContent r;
    for (const ContourPoint& p : call.points) r.outline.emplace_back(p.x, p.y);
    r.measurements = MeasureOutline(r.outline, picture.size(), c.spacing);
    r.descriptors = DescribeLesion(picture, r.outline, r.measurements, c.spacing);
    EXPECT_TRUE(r.descriptors.has_value());
    r.spacingSource = c.spacingSource;
    r.spacingReason = c.reason;
    r.review = c.review;
    return r;
}

DSRCodedEntryValue Code(const ResultCode& c) { return DSRCodedEntryValue(c.value, c.scheme, c.meaning); }

std::string Text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

class DicomResultsTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DicomResultsTest, ReadBackAsWritten) {
    const ResultCase& c = GetParam();
    const DicomResultContent result = Outline(c);
    const std::string sr = kResults + "/" + c.name + "_sr.dcm";
    const std::string seg = kResults + "/" + c.name + "_seg.dcm";
    std::filesystem::create_directories(kResults);
    const std::string sourcePath = kSources + "/" + c.source;
    WriteDicomResults(ReadDicomFile(sourcePath, {c.frame}).info, result, {sr, seg});
    // What check_dicom_results.py reads the files back against with pydicom.
    // (as segment --mask and --csv write them).
    const cv::Mat filled = FillOutline(result.outline, cv::Size(kWidth, kHeight)) / 255;
    cv::imwrite(kResults + "/" + c.name + "_mask.png", filled * 255);
    std::ofstream outlineCsv(kResults + "/" + c.name + "_outline.csv");
    outlineCsv << "x,y\n";
    for (const cv::Point& p : result.outline) outlineCsv << p.x << ',' << p.y << '\n';

    DcmFileFormat source;
    ASSERT_TRUE(source.loadFile(sourcePath.c_str()).good());
    DcmDataset& sourceData = *source.getDataset();

    // The segmentation: one frame, the filled outline, on the source frame.
    DcmSegmentation* loaded = nullptr;
    ASSERT_TRUE(DcmSegmentation::loadFile(seg.c_str(), loaded).good());
    std::unique_ptr<DcmSegmentation> segmentation(loaded);
    ASSERT_EQ(segmentation->getNumberOfFrames(), 1u);
    ASSERT_EQ(segmentation->getNumberOfSegments(), 1u);
    std::unique_ptr<DcmIODTypes::Frame> frame(
        DcmSegUtils::unpackBinaryFrame(segmentation->getFrame(0), kHeight, kWidth));
    ASSERT_TRUE(frame);
    const cv::Mat read(kHeight, kWidth, CV_8UC1, frame->pixData);
    EXPECT_EQ(cv::countNonZero(read != filled), 0);
    EXPECT_EQ(cv::countNonZero(read), result.measurements.area_px);

    DcmFileFormat segFile;
    ASSERT_TRUE(segFile.loadFile(seg.c_str()).good());
    DcmItem* derivation = nullptr;
    ASSERT_TRUE(segFile.getDataset()
                    ->findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, derivation, 0)
                    .good());
    DcmItem* sourceImage = nullptr;
    ASSERT_TRUE(derivation->findAndGetSequenceItem(DCM_DerivationImageSequence, derivation, 0).good());
    ASSERT_TRUE(derivation->findAndGetSequenceItem(DCM_SourceImageSequence, sourceImage, 0).good());
    EXPECT_EQ(Text(*sourceImage, DCM_ReferencedSOPInstanceUID), Text(sourceData, DCM_SOPInstanceUID));
    // The frame is the source's pixels one for one: readers index it by it.
    EXPECT_EQ(Text(*sourceImage, DCM_SpatialLocationsPreserved), "YES");
    const bool multiFrame = std::string(c.source) == "cine_3frames.dcm";
    EXPECT_EQ(Text(*sourceImage, DCM_ReferencedFrameNumber), multiFrame ? std::to_string(c.frame) : "");
    EXPECT_EQ(Text(*segFile.getDataset(), DCM_PatientName), Text(sourceData, DCM_PatientName));
    EXPECT_EQ(Text(*segFile.getDataset(), DCM_StudyInstanceUID), Text(sourceData, DCM_StudyInstanceUID));

    // The report.
    DcmFileFormat srFile;
    ASSERT_TRUE(srFile.loadFile(sr.c_str()).good());
    DSRDocument doc;
    ASSERT_TRUE(doc.read(*srFile.getDataset()).good());
    EXPECT_EQ(Text(*srFile.getDataset(), DCM_PatientID), Text(sourceData, DCM_PatientID));
    EXPECT_EQ(Text(*srFile.getDataset(), DCM_StudyInstanceUID), Text(sourceData, DCM_StudyInstanceUID));
    DSRDocumentTree& tree = doc.getTree();

    // The planar region group names its template.
    ASSERT_NE(tree.gotoNamedNode(DSRCodedEntryValue(CODE_DCM_MeasurementGroup)), 0u);
    OFString templateId, mappingResource;
    ASSERT_TRUE(tree.getCurrentContentItem().getTemplateIdentification(templateId, mappingResource).good());
    EXPECT_EQ(std::string(templateId.c_str()) + " " + mappingResource.c_str(), "1410 DCMR");

    ASSERT_NE(tree.gotoNamedNode(DSRCodedEntryValue(CODE_DCM_ImageRegion)), 0u);
    DSRSpatialCoordinatesValue* scoord = tree.getCurrentContentItem().getSpatialCoordinatesPtr();
    ASSERT_NE(scoord, nullptr);
    EXPECT_EQ(scoord->getGraphicType(), DSRTypes::GT_Polyline);
    const DSRGraphicDataList& points = scoord->getGraphicDataList();
    ASSERT_EQ(points.getNumberOfItems(), result.outline.size() + 1);
    for (size_t i = 0; i <= result.outline.size(); ++i) {
        const DSRGraphicDataItem& p = points.getItem(i + 1);
        const cv::Point& q = result.outline[i % result.outline.size()];
        ASSERT_EQ(p.Column, q.x + 0.5f) << "point " << i;
        ASSERT_EQ(p.Row, q.y + 0.5f) << "point " << i;
    }
    ASSERT_NE(tree.gotoChild(), 0u);
    const DSRImageReferenceValue* image = tree.getCurrentContentItem().getImageReferencePtr();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(image->getSOPInstanceUID().c_str()), Text(sourceData, DCM_SOPInstanceUID));
    EXPECT_EQ(image->getFrameList().isElement(c.frame), multiFrame);
    EXPECT_EQ(image->getFrameList().getNumberOfItems(), multiFrame ? 1u : 0u);

    const char* fields[] = {"long_axis_mm", "short_axis_mm", "area_mm2", "width_mm", "depth_mm"};
    const CMR_CID7469::EnumType concepts[] = {CMR_CID7469::LongAxis, CMR_CID7469::ShortAxis, CMR_CID7469::Area,
                                              CMR_CID7469::Width, CMR_CID7469::Depth};
    for (int i = 0; i < 5; ++i) {
        const size_t node = tree.gotoNamedNode(CMR_CID7469::getCodedEntry(concepts[i]));
        if (c.spacingSource == SpacingSource::kNone) {
            EXPECT_EQ(node, 0u) << fields[i] << " without a spacing";
            continue;
        }
        ASSERT_NE(node, 0u) << fields[i];
        const DSRNumericMeasurementValue* num = tree.getCurrentContentItem().getNumericValuePtr();
        ASSERT_NE(num, nullptr);
        EXPECT_EQ(std::string(num->getNumericValue().c_str()), Printed(result.measurements, fields[i])) << fields[i];
        EXPECT_EQ(std::string(num->getMeasurementUnit().getCodeValue().c_str()), i == 2 ? "mm2" : "mm");
    }

    // The descriptors: each concept coded with its value's code (PS3.16's,
    // written out here), then their figures and rules in one text.
    const struct {
        const char* key;
        DSRCodedEntryValue concept;
        std::vector<std::pair<std::string, std::string>> values;  // code value and scheme, in the table's order
    } coded[] = {
        {"orientation", {"111354", "DCM", "Orientation"}, {{"111355", "DCM"}, {"111356", "DCM"}}},
        {"shape", {"107644003", "SCT", "Shape"}, {{"84360004", "SCT"}, {"42700002", "SCT"}, {"49608001", "SCT"}}},
        {"margin", {"111037", "DCM", "Margins"}, {{"129738007", "SCT"}, {"NOTCIRC", "99LSNCTR"}}},
    };
    std::size_t found = 0;
    for (const DescriptorField& f : DescriptorFields())
        for (const auto& want : coded) {
            if (std::string(want.key) != f.key) continue;
            ++found;
            ASSERT_NE(tree.gotoNamedNode(want.concept), 0u) << f.key;
            const DSRCodedEntryValue& value = tree.getCurrentContentItem().getCodeValue();
            const auto& code = want.values.at(static_cast<std::size_t>(f.value(*result.descriptors)));
            EXPECT_EQ(std::string(value.getCodeValue().c_str()), code.first) << f.key;
            EXPECT_EQ(std::string(value.getCodingSchemeDesignator().c_str()), code.second) << f.key;
        }
    EXPECT_EQ(found, 3u);
    ASSERT_NE(tree.gotoNamedNode(Code(kCodeDescriptorFigures)), 0u);
    const std::string text = tree.getCurrentContentItem().getStringValue().c_str();
    for (const DescriptorField& f : DescriptorFields())
        EXPECT_NE(text.find(f.figure(*result.descriptors).Text()), std::string::npos) << text;

    ASSERT_NE(tree.gotoNamedNode(Code(kCodePixelSpacingSource)), 0u);
    const char* sourceCodes[] = {kCodeSpacingUltrasoundRegion.value, kCodeSpacingUser.value, kCodeSpacingNone.value};
    EXPECT_EQ(std::string(tree.getCurrentContentItem().getCodeValue().getCodeValue().c_str()),
              sourceCodes[static_cast<int>(c.spacingSource)]);
    EXPECT_EQ(tree.gotoNamedNode(Code(kCodeSpacingNote)) != 0, c.reason.has_value());
    if (c.reason) {
        EXPECT_EQ(std::string(tree.getCurrentContentItem().getStringValue().c_str()), *c.reason);
    }

    EXPECT_EQ(tree.gotoNamedNode(Code(kCodeFlaggedForReview)) != 0, c.review.has_value());
    if (c.review) {
        EXPECT_EQ(std::string(tree.getCurrentContentItem().getCodeValue().getCodeValue().c_str()),
                  c.review->flag ? kCodeYes.value : kCodeNo.value);
    }

    // The evidence: the source image and the segmentation.
    DSRSOPInstanceReferenceList& evidence = doc.getCurrentRequestedProcedureEvidence();
    EXPECT_EQ(evidence.getNumberOfInstances(), 2u);
    EXPECT_TRUE(evidence.gotoItem(Text(sourceData, DCM_SOPClassUID), Text(sourceData, DCM_SOPInstanceUID)).good());
    EXPECT_TRUE(evidence
                    .gotoItem(Text(*segFile.getDataset(), DCM_SOPClassUID),
                              Text(*segFile.getDataset(), DCM_SOPInstanceUID))
                    .good());
}

INSTANTIATE_TEST_SUITE_P(Sources, DicomResultsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lesion::host
