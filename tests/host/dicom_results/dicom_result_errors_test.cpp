// What the DICOM results refuse: each refusal is one line naming why, and
// nothing (no result, no temporary file) is left behind, not even the
// segmentation of a pair whose report cannot be written.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "dicom_results.hpp"

namespace lesion::host {
namespace {

namespace fs = std::filesystem;
const std::string kSources = LESION_RESULT_SOURCES_DIR;

DicomImageInfo Source(const std::string& name) { return ReadDicomFile(kSources + "/" + name).info; }

DicomResultContent Square() {
    DicomResultContent r;
    r.outline = {{200, 150}, {260, 150}, {260, 200}, {200, 200}};
    return r;
}

class DicomResultErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(LESION_DICOM_RESULTS_DIR).parent_path() /
              ("dicom_result_errors_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "a_file") << "not a folder";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The folder holds what SetUp made, nothing more.
    void ExpectNothingWritten() const {
        int entries = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            ++entries;
            EXPECT_EQ(e.path().filename(), "a_file");
        }
        EXPECT_EQ(entries, 1);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(DicomResultErrorsTest, RefusalsAreOneLineAndLeaveNothing) {
    const DicomImageInfo calibrated = Source("calibrated.dcm");
    DicomImageInfo noSeries = calibrated;
    noSeries.attributes.erase(0x0020000E);
    DicomResultContent onePoint = Square();
    onePoint.outline.resize(1);
    DicomResultContent beyond = Square();
    beyond.outline[1] = {557, 150};
    const struct {
        const char* what;
        const DicomImageInfo& source;
        DicomResultContent result;
        DicomResultPaths paths;
        DicomResultFailure failure;
        const char* message;  // a part of the message
    } cases[] = {
        {"no series UID", noSeries, Square(), {Path("r.dcm"), Path("s.dcm")}, DicomResultFailure::kSource,
         "lacks a SOP class, SOP instance, study or series UID"},
        {"no region (one point)", calibrated, onePoint, {Path("r.dcm"), Path("s.dcm")},
         DicomResultFailure::kOutline, "fewer than 3 points"},
        {"outline beyond the image", calibrated, beyond, {Path("r.dcm"), Path("s.dcm")},
         DicomResultFailure::kOutline, "point (557, 150) lies outside the 557 x 471 image"},
        {"report into a missing folder", calibrated, Square(), {Path("no/such/r.dcm"), Path("s.dcm")},
         DicomResultFailure::kTarget, "No such file or directory"},
        {"segmentation below a file", calibrated, Square(), {Path("r.dcm"), Path("a_file/s.dcm")},
         DicomResultFailure::kTarget, "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            WriteDicomResults(c.source, c.result, c.paths);
            ADD_FAILURE() << "written";
        } catch (const DicomResultError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.failure(), c.failure);
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        ExpectNothingWritten();
    }
}

TEST_F(DicomResultErrorsTest, AWriterLeftBeforeItWritesLeavesNothing) {
    // What a tool does when the library call fails after the targets were made.
    {
        OutputFiles files;
        DicomResultFiles targets(files, {Path("r.dcm"), Path("s.dcm")});
    }
    ExpectNothingWritten();
}

TEST_F(DicomResultErrorsTest, WritingOverAnExistingFileReplacesIt) {
    std::ofstream(dir / "r.dcm") << "old";
    WriteDicomResults(Source("uncalibrated.dcm"), Square(), {Path("r.dcm"), std::nullopt});
    EXPECT_GT(fs::file_size(dir / "r.dcm"), 1000u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2);  // a_file and r.dcm: no temporary left
}

}  // namespace
}  // namespace lesion::host
