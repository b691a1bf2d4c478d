// The DICOMweb client against a real archive: Debian's Orthanc with its
// DICOMweb plugin, started around this test by tests/support/orthanc_archive.py
// with the result sources uploaded (LESION_TEST_ARCHIVE_*).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "dicomweb_client.hpp"
#include "dicomweb_credentials.hpp"
#include "dicomweb_error.hpp"

namespace lesion::host {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        if (Environment("LESION_TEST_ARCHIVE_URL").empty())
            GTEST_FAIL() << "run by ctest under tests/support/orthanc_archive.py (LESION_TEST_ARCHIVE_URL unset)";
        settings.url = Environment("LESION_TEST_ARCHIVE_URL");
        settings.credentials = ReadDicomWebCredentialsFile(Environment("LESION_TEST_ARCHIVE_CREDENTIALS"));
    }
    DicomWebSettings settings;
};

// The uploaded files: one study of patient LC-0001 on 2026-01-01, the cine
// of 3 frames among its series.
TEST_F(Archive, SearchesFindTheUploadedStudyAndOnlyIt) {
    DicomWebClient client(settings);
    struct Case {
        StudyQuery query;
        std::size_t studies;
    };
    const auto query = [](std::string id, std::string name, std::string date, std::string modality) {
        StudyQuery q;
        q.patientId = std::move(id);
        q.patientName = std::move(name);
        q.studyDate = std::move(date);
        q.modality = std::move(modality);
        return q;
    };
    for (const Case& c : {Case{query("LC-0001", "", "", "US"), 1}, Case{query("", "Test*", "", "US"), 1}, Case{query("", "Test^Lesion", "", "US"), 1},
                          Case{query("", "", "20260101-20260131", "US"), 1}, Case{query("", "", "20260101", ""), 1},
                          Case{query("LC-0002", "", "", "US"), 0}, Case{query("", "Nobody*", "", "US"), 0},
                          Case{query("", "", "20250101-20251231", "US"), 0}, Case{query("LC-0001", "", "", "MR"), 0}}) {
        const auto studies = client.SearchStudies(c.query);
        EXPECT_EQ(studies.size(), c.studies) << c.query.patientId << c.query.patientName << c.query.studyDate;
        if (studies.size() == 1) {
            EXPECT_EQ(studies[0].patientId, "LC-0001");
            EXPECT_EQ(studies[0].patientName, "Test^Lesion");
            EXPECT_EQ(studies[0].studyDate, "20260101");
            EXPECT_NE(std::find(studies[0].modalities.begin(), studies[0].modalities.end(), "US"),
                      studies[0].modalities.end());
        }
    }
}

TEST_F(Archive, TheCineComesBackWholeByFrameAndRendered) {
    DicomWebClient client(settings);
    const std::string cine = FileBytes(LESION_RESULT_SOURCES_DIR "/cine_3frames.dcm");
    ASSERT_FALSE(cine.empty());
    const auto studies = client.SearchStudies({});
    ASSERT_EQ(studies.size(), 1u);
    const std::string study = studies[0].studyInstanceUid;
    bool found = false;
    for (const SeriesRecord& series : client.SearchSeries(study)) {
        EXPECT_EQ(series.modality, "US");
        for (const InstanceRecord& instance : client.SearchInstances(study, series.seriesInstanceUid)) {
            if (instance.frames != 3) continue;
            found = true;
            EXPECT_EQ(instance.rows, 471);
            EXPECT_EQ(instance.columns, 557);
            const auto only = client.SearchInstances(study, series.seriesInstanceUid, instance.sopInstanceUid);
            ASSERT_EQ(only.size(), 1u);
            EXPECT_EQ(client.RetrieveInstance(study, series.seriesInstanceUid, instance.sopInstanceUid), cine);
            // Frame 2's pixels: its 557 x 471 RGB bytes, the middle third
            // of the file's uncompressed pixel data (at its end, padded to
            // an even length).
            const std::string frame = client.RetrieveFrame(study, series.seriesInstanceUid, instance.sopInstanceUid, 2);
            const std::size_t frameBytes = 557u * 471u * 3u, padding = (3 * frameBytes) % 2;
            ASSERT_EQ(frame.size(), frameBytes);
            EXPECT_EQ(cine.compare(cine.size() - padding - 2 * frameBytes, frameBytes, frame), 0);
            const RenderedImage thumbnail =
                client.RetrieveRendered(study, series.seriesInstanceUid, instance.sopInstanceUid, 64);
            const std::vector<uchar> encoded(thumbnail.bytes.begin(), thumbnail.bytes.end());
            const cv::Mat picture = cv::imdecode(encoded, cv::IMREAD_COLOR);
            ASSERT_FALSE(picture.empty()) << thumbnail.contentType;
            EXPECT_LE(std::max(picture.cols, picture.rows), 64);
            // A frame the instance does not have is the archive's refusal.
            EXPECT_THROW(client.RetrieveFrame(study, series.seriesInstanceUid, instance.sopInstanceUid, 4),
                         DicomWebError);
        }
    }
    EXPECT_TRUE(found) << "no instance of 3 frames among the uploaded files";
}

TEST_F(Archive, MissingInstancesAndWrongCredentialsAreOneLineErrors) {
    DicomWebClient client(settings);
    const std::string study = client.SearchStudies({}).at(0).studyInstanceUid;
    const std::string series = client.SearchSeries(study).at(0).seriesInstanceUid;
    try {
        client.RetrieveInstance(study, series, "1.2.3.999");
        ADD_FAILURE() << "a missing instance retrieved";
    } catch (const DicomWebError& e) {
        EXPECT_EQ(e.status(), 404) << e.what();
    }
    DicomWebSettings wrong = settings;
    wrong.credentials.password = "wrong";
    try {
        DicomWebClient(wrong).SearchStudies({});
        ADD_FAILURE() << "wrong credentials accepted";
    } catch (const DicomWebError& e) {
        EXPECT_EQ(e.status(), 401) << e.what();
        EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos) << e.what();
    }
}

TEST_F(Archive, StoringAnInstanceTheArchiveHoldsAddsNothing) {
    DicomWebClient client(settings);
    const std::string calibrated = FileBytes(LESION_RESULT_SOURCES_DIR "/calibrated.dcm");
    const std::string study = client.SearchStudies({}).at(0).studyInstanceUid;
    std::size_t before = 0;
    for (const SeriesRecord& s : client.SearchSeries(study)) before += client.SearchInstances(study, s.seriesInstanceUid).size();
    const StoreOutcome outcome = client.Store({calibrated}, study);
    ASSERT_EQ(outcome.stored.size(), 1u);
    EXPECT_TRUE(outcome.failed.empty());
    std::size_t after = 0;
    for (const SeriesRecord& s : client.SearchSeries(study)) after += client.SearchInstances(study, s.seriesInstanceUid).size();
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace lesion::host
