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

DicomResultContent Square(const std::string& source, int frame = 1) {
    DicomResultContent r;
    r.sourcePath = kSources + "/" + source;
    r.frame = frame;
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
    const struct {
        const char* what;
        DicomResultContent result;
        DicomResultPaths paths;
        const char* message;  // a part of the message
    } cases[] = {
        {"non-DICOM source", Square("not_dicom.dcm"), {Path("r.dcm"), Path("s.dcm")}, "not a DICOM file"},
        {"missing source", Square("absent.dcm"), {Path("r.dcm"), std::nullopt}, "cannot be read"},
        {"frame beyond the file", Square("cine_3frames.dcm", 4), {Path("r.dcm"), Path("s.dcm")},
         "has no frame 4 (it has 3)"},
        {"frame 2 of a single frame", Square("calibrated.dcm", 2), {std::nullopt, Path("s.dcm")},
         "has no frame 2 (it has 1)"},
        {"no region (one point)", [] { DicomResultContent r = Square("calibrated.dcm"); r.outline.resize(1); return r; }(),
         {Path("r.dcm"), Path("s.dcm")}, "fewer than 3 points"},
        {"outline beyond the image",
         [] { DicomResultContent r = Square("calibrated.dcm"); r.outline[1] = {557, 150}; return r; }(),
         {Path("r.dcm"), Path("s.dcm")}, "outline point (557, 150) lies outside its 557 x 471 image"},
        {"report into a missing folder", Square("calibrated.dcm"), {Path("no/such/r.dcm"), Path("s.dcm")},
         "No such file or directory"},
        {"segmentation below a file", Square("calibrated.dcm"), {Path("r.dcm"), Path("a_file/s.dcm")},
         "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            WriteDicomResults(c.result, c.paths);
            ADD_FAILURE() << "written";
        } catch (const DicomResultError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        ExpectNothingWritten();
    }
}

TEST_F(DicomResultErrorsTest, AWriterLeftBeforeItWritesLeavesNothing) {
    // What a tool does when the library call fails after the targets were made.
    { DicomResultsWriter writer(kSources + "/calibrated.dcm", 1, {Path("r.dcm"), Path("s.dcm")}); }
    ExpectNothingWritten();
}

TEST_F(DicomResultErrorsTest, WritingOverAnExistingFileReplacesIt) {
    std::ofstream(dir / "r.dcm") << "old";
    WriteDicomResults(Square("uncalibrated.dcm"), {Path("r.dcm"), std::nullopt});
    EXPECT_GT(fs::file_size(dir / "r.dcm"), 1000u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2);  // a_file and r.dcm: no temporary left
}

}  // namespace
}  // namespace lesion::host
