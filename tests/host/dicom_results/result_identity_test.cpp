// The results' UIDs and identity: the same result has the same UIDs whenever
// it is made, another result other UIDs, all valid and under the root asked
// for; the identity's settings land in both results and a value DICOM
// cannot hold is refused.
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "dicom_image.hpp"
#include "dicom_result_identity.hpp"
#include "dicom_results.hpp"
#include "dicom_uid_syntax.hpp"
#include "measurements.hpp"
#include "support/library_call.hpp"

namespace lesion::host {
namespace {

const std::string kCine = LESION_RESULT_SOURCES_DIR "/cine_3frames.dcm";

struct Written {
    std::string report, reportSeries, segmentation, segmentationSeries, tracking;
    std::string manufacturer, versions, institution, station;
};

std::string Text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

DcmFileFormat Parsed(const std::string& bytes) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    EXPECT_TRUE(file.read(stream).good());
    file.transferEnd();
    return file;
}

DicomResultContent Content(const std::vector<cv::Point>& outline) {
    DicomResultContent c;
    c.outline = outline;
    c.measurements = MeasureOutline(outline, cv::Size(557, 471), PixelSpacing{0.1, 0.1});
    c.spacingSource = SpacingSource::kUltrasoundRegion;
    return c;
}

const std::vector<cv::Point> kOutline{{200, 150}, {300, 150}, {300, 220}, {200, 220}};

Written Write(const DicomResultContent& content, int frame = 2, const DicomResultIdentity& identity = {}) {
    const DicomResultBytes bytes = DicomResultsWriter(ReadDicomFile(kCine, {frame}).info, identity).Write(content);
    DcmFileFormat sr = Parsed(bytes.report), seg = Parsed(bytes.segmentation);
    DcmDataset& r = *sr.getDataset();
    DcmDataset& s = *seg.getDataset();
    DcmItem* segment = nullptr;
    s.findAndGetSequenceItem(DCM_SegmentSequence, segment, 0);
    EXPECT_EQ(Text(*sr.getMetaInfo(), DCM_MediaStorageSOPInstanceUID), Text(r, DCM_SOPInstanceUID));
    EXPECT_EQ(Text(*seg.getMetaInfo(), DCM_MediaStorageSOPInstanceUID), Text(s, DCM_SOPInstanceUID));
    for (DcmDataset* d : {&r, &s}) {
        EXPECT_EQ(Text(*d, DCM_Manufacturer), Text(r, DCM_Manufacturer));
        EXPECT_EQ(Text(*d, DCM_SoftwareVersions), Text(r, DCM_SoftwareVersions));
        EXPECT_EQ(Text(*d, DCM_InstitutionName), Text(r, DCM_InstitutionName));
        EXPECT_EQ(Text(*d, DCM_StationName), Text(r, DCM_StationName));
    }
    return {Text(r, DCM_SOPInstanceUID), Text(r, DCM_SeriesInstanceUID), Text(s, DCM_SOPInstanceUID),
            Text(s, DCM_SeriesInstanceUID), segment ? Text(*segment, DCM_TrackingUID) : "",
            Text(r, DCM_Manufacturer), Text(r, DCM_SoftwareVersions), Text(r, DCM_InstitutionName),
            Text(r, DCM_StationName)};
}

std::vector<std::string> Uids(const Written& w) {
    return {w.report, w.reportSeries, w.segmentation, w.segmentationSeries, w.tracking};
}

TEST(ResultUids, TheSameResultHasTheSameUidsAndAnotherResultOthers) {
    const Written first = Write(Content(kOutline));
    EXPECT_EQ(Uids(Write(Content(kOutline))), Uids(first));
    const std::vector<std::string> uids = Uids(first);
    const std::set<std::string> distinct(uids.begin(), uids.end());
    EXPECT_EQ(distinct.size(), 5u) << "two roles share a UID";
    for (const std::string& uid : Uids(first)) {
        EXPECT_TRUE(IsDicomUid(uid)) << uid;
        EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
    }
    // A labels' change is the same result.
    DicomResultIdentity labels;
    labels.manufacturer = "Example Imaging";
    labels.institutionName = "Example Hospital";
    EXPECT_EQ(Uids(Write(Content(kOutline), 2, labels)), Uids(first));

    std::vector<cv::Point> moved = kOutline;
    moved[2].x += 1;
    DicomResultContent reviewed = Content(kOutline);
    reviewed.review = Review{};
    DicomResultContent user = Content(kOutline);
    user.spacingSource = SpacingSource::kUser;
    DicomResultContent drawn = Content(kOutline);
    drawn.outlineSource = OutlineSource::kUser;
    const std::vector<std::pair<const char*, std::function<Written()>>> others{
        {"an outline one point moved", [&] { return Write(Content(moved)); }},
        {"another frame", [&] { return Write(Content(kOutline), 3); }},
        {"a review", [&] { return Write(reviewed); }},
        {"the user's spacing", [&] { return Write(user); }},
        {"the same points drawn by the user", [&] { return Write(drawn); }},
    };
    for (const auto& [what, write] : others) {
        const Written other = write();
        for (std::size_t k = 0; k < 5; ++k) EXPECT_NE(Uids(other)[k], Uids(first)[k]) << what;
    }
}

TEST(ResultUids, UidsLieUnderTheRootAskedForAndFitTheirLength) {
    for (const std::string& root : std::vector<std::string>{"1.2.826.0.1.3680043.10.999", "9", "1." + std::string(38, '2')}) {
        DicomResultIdentity identity;
        identity.uidRoot = root;
        const Written w = Write(Content(kOutline), 2, identity);
        for (const std::string& uid : Uids(w)) {
            EXPECT_EQ(uid.rfind(root + ".", 0), 0u) << uid;
            EXPECT_TRUE(IsDicomUid(uid)) << uid;
            EXPECT_GE(uid.size() - root.size() - 1, 23u) << uid;  // at least 76 bits of the hash
        }
        EXPECT_EQ(Uids(Write(Content(kOutline), 2, identity)), Uids(w));
    }
}

TEST(ResultIdentity, SettingsLandInBothResultsAndDefaultsAreTheTools) {
    const Written plain = Write(Content(kOutline));
    EXPECT_EQ(plain.manufacturer, kResultSoftwareName);
    EXPECT_EQ(plain.versions, ResultSoftwareVersion());
    EXPECT_EQ(plain.institution, "Test Hospital");  // the image's
    EXPECT_EQ(plain.station, "");
    DicomResultIdentity identity;
    identity.manufacturer = "Example Imaging";
    identity.softwareVersions = {"site-integration 1.4", "pacs-bridge 2"};
    identity.institutionName = "Example Hospital";
    identity.stationName = "US-LAB-1";
    const Written set = Write(Content(kOutline), 2, identity);
    EXPECT_EQ(set.manufacturer, "Example Imaging");
    EXPECT_EQ(set.versions, std::string(ResultSoftwareVersion()) + "\\site-integration 1.4\\pacs-bridge 2");
    EXPECT_EQ(set.institution, "Example Hospital");
    EXPECT_EQ(set.station, "US-LAB-1");
}

TEST(ResultIdentity, ValuesDicomCannotHoldAreRefusedBeforeAnythingIsMade) {
    const auto refused = [](const std::function<void(DicomResultIdentity&)>& set, const char* says) {
        DicomResultIdentity identity;
        set(identity);
        try {
            DicomResultsWriter(ReadDicomFile(kCine, {1}).info, identity);
            ADD_FAILURE() << says << ": accepted";
        } catch (const DicomResultError& e) {
            EXPECT_EQ(e.failure(), DicomResultFailure::kIdentity);
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    };
    refused([](auto& i) { i.uidRoot = "1.2.03"; }, "is not a UID");
    refused([](auto& i) { i.uidRoot = "1.2.abc"; }, "is not a UID");
    refused([](auto& i) { i.uidRoot = std::string("1.") + std::string(39, '2'); }, "longer than 40");
    refused([](auto& i) { i.stationName = std::string(17, 'S'); }, "station name");
    refused([](auto& i) { i.manufacturer = std::string(65, 'M'); }, "manufacturer");
    refused([](auto& i) { i.softwareVersions = {"a\\b"}; }, "backslash");
    refused([](auto& i) { i.institutionName = "line\nbreak"; }, "control character");
    DicomResultIdentity edge;
    edge.stationName = std::string(16, 'S');
    edge.uidRoot = std::string("1.") + std::string(38, '2');
    EXPECT_NO_THROW(DicomResultsWriter(ReadDicomFile(kCine, {1}).info, edge));
}

}  // namespace
}  // namespace lesion::host

namespace lesion::host {
namespace {

// Writers on several threads at once, the first results of the process (the
// batch's workers, the viewer's): DCMTK builds its code tables on first use,
// which must not race.
TEST(ResultWriters, ManyThreadsWriteTheFirstResultsAtOnce) {
    const DicomImageInfo info = ReadDicomFile(kCine, {2}).info;
    const DicomResultContent content = Content(kOutline);
    std::vector<std::string> reports(16);
    std::vector<std::string> failures;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < reports.size(); ++k)
        threads.emplace_back([&, k] {
            try {
                reports[k] = DicomResultsWriter(info).Write(content).report;
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(e.what());
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    for (const std::string& r : reports) EXPECT_FALSE(r.empty());
}

}  // namespace
}  // namespace lesion::host
