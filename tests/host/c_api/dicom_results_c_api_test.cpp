// The DICOM results through the host library's C API, as the Python package
// calls it: both files written, a refusal as LESION_HOST_E_INPUT with its
// reason (cut to the buffer), bad arguments as LESION_HOST_E_ARGUMENT. The
// two files it writes join the others for the validators and the pydicom
// check (with the outline and its filling beside them).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "lesion_contour_host.h"

namespace {

namespace fs = std::filesystem;
// The folder comes in through a macro. The test only reads there: the one output it aims at an
// input goes to a copy.
const std::string kSources = LESION_RESULT_SOURCES_DIR;

// One test in a fixed order: build the inputs, write both files, then go through the refusals,
// most of which end with a check that no file appeared. The refusals borrow the same source
// handle, outline and measurements, so each call differs from a valid one by the thing under test.
TEST(DicomResultsCApi, WritesBothOrRefusesWithTheReason) {
    // The scratch folder sits beside the results folder, so nothing written here mixes with the
    // files kept for the validators. It is emptied first because a failed ASSERT returns before
    // the clean-up at the end, and a leftover file would upset the checks that nothing was
    // written.
    const fs::path dir = fs::path(LESION_DICOM_RESULTS_DIR).parent_path() / "dicom_results_c_api";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<ContourPoint> square = {{200, 150}, {260, 150}, {260, 200}, {200, 200}};
    LesionHostMeasurements m{};
    // No spacing is passed, so the measurements are in pixels only, which agrees with the choice
    // of no spacing handed over with them below.
    ASSERT_EQ(LesionHostMeasureOutline(square.data(), 4, 557, 471, nullptr, &m), LESION_HOST_OK);
    LesionHostReview review{};
    review.score = 0.8;
    review.flag = 1;
    review.reason_count = 1;
    review.reasons[0] = LESION_HOST_REASON_LOW_CONTRAST;
    LesionHostSpacingChoice none{};
    none.source = LESION_HOST_SPACING_NONE;
    std::strcpy(none.reason, "no pixel spacing given");
    // A copy of the valid choice with only the source number changed, so that number alone can
    // cause the refusal further down.
    LesionHostSpacingChoice unknown = none;
    unknown.source = 7;
    const fs::path results = LESION_DICOM_RESULTS_DIR;
    fs::create_directories(results);
    const std::string report = (results / "c_api_sr.dcm").string(), seg = (results / "c_api_seg.dcm").string();
    // OpenCV takes rows before columns, the C API width before height. A newly created Mat has no
    // gaps between its rows, so the API can fill its 471 x 557 bytes through one pointer.
    cv::Mat filled(471, 557, CV_8UC1);
    ASSERT_EQ(LesionHostFillOutline(square.data(), 4, 557, 471, filled.data), LESION_HOST_OK);
    ASSERT_TRUE(cv::imwrite((results / "c_api_mask.png").string(), filled));
    std::ofstream outline(results / "c_api_outline.csv");
    outline << "x,y\n";
    for (const ContourPoint& p : square) outline << p.x << ',' << p.y << '\n';
    // A marker text: after a successful write it must still be here, which shows that success
    // leaves the message buffer alone.
    char error[256] = "untouched";

    // Hands the whole file over as bytes and returns the handle in a unique_ptr that frees it
    // through the library's own function. A fatal ASSERT cannot be used in a lambda that returns a
    // value, so a failed read yields a null handle, caught by the ASSERT_NE after the call.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LesionHostDicomFrame* image = nullptr;
        char message[256];
        EXPECT_EQ(LesionHostDicomRead(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int64_t>(bytes.size()), 1, 0, &image, message, sizeof message),
                  LESION_HOST_OK)
            << message;
        return std::unique_ptr<LesionHostDicomFrame, void (*)(LesionHostDicomFrame*)>(image, LesionHostDicomFree);
    };
    const auto source = read(kSources + "/uncalibrated.dcm");
    ASSERT_NE(source, nullptr);

    // Written as a user's outline: the checks beside the validators find it
    // semi-automatic, with the user among the report's observers.
    std::ofstream(results / "c_api.json") << R"({"outline_source": "user", "measurements": {},
                                                 "review": {"score": 0.8, "flag": true}})";
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, LESION_HOST_OUTLINE_USER, &m, &none,
                                          &review, nullptr, report.c_str(), seg.c_str(), error, sizeof error),
              LESION_HOST_OK);
    EXPECT_TRUE(fs::is_regular_file(report));
    EXPECT_TRUE(fs::is_regular_file(seg));
    EXPECT_STREQ(error, "untouched");

    // A point outside the 557 x 471 image: refused, with the reason cut to the buffer.
    const std::vector<ContourPoint> outside = {{200, 150}, {557, 150}, {260, 200}};
    // Room for 23 characters and the terminating null, so the reason must end as "no DICOM result
    // of this". Columns run from 0 to 556, which makes x = 557 the first one outside.
    char shortError[24];
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), outside.data(), 3, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, nullptr, (dir / "r2.dcm").string().c_str(), nullptr, shortError,
                                          sizeof shortError),
              LESION_HOST_E_INPUT);
    EXPECT_EQ(std::string(shortError), std::string("no DICOM result of this outline").substr(0, 23));
    // The same refusal with the full 256-byte buffer, where the end of the sentence, naming the
    // point, fits as well.
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), outside.data(), 3, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, nullptr, (dir / "r2.dcm").string().c_str(), nullptr, error, sizeof error),
              LESION_HOST_E_INPUT);
    EXPECT_NE(std::strstr(error, "(557, 150) lies outside"), nullptr) << error;
    EXPECT_FALSE(fs::exists(dir / "r2.dcm"));

    // One file for both, or over the source it was read from: refused, nothing written.
    const std::string both = (dir / "both.dcm").string();
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, nullptr, both.c_str(), both.c_str(), error, sizeof error),
              LESION_HOST_E_INPUT);
    EXPECT_NE(std::strstr(error, "each output needs its own file"), nullptr) << error;
    EXPECT_FALSE(fs::exists(both));
    // The first handle was read from bytes, which carry no path. Only a frame read by its path can
    // show that the library compares an output with its input file.
    LesionHostDicomFrame* fromFile = nullptr;
    const std::string copy = (dir / "source.dcm").string();
    fs::copy_file(kSources + "/uncalibrated.dcm", copy);
    ASSERT_EQ(LesionHostDicomReadFile(copy.c_str(), 1, 0, &fromFile, error, sizeof error), LESION_HOST_OK) << error;
    EXPECT_EQ(LesionHostWriteDicomResults(fromFile, square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, nullptr, nullptr, copy.c_str(), error, sizeof error),
              LESION_HOST_E_INPUT);
    EXPECT_NE(std::strstr(error, "would replace the input"), nullptr) << error;
    // An equal size shows that the refused call neither emptied the copy nor put a report or
    // segmentation of another length in its place.
    EXPECT_EQ(fs::file_size(copy), fs::file_size(kSources + "/uncalibrated.dcm"));
    LesionHostDicomFree(fromFile);

    // The refusals below that name an output all name this path, so one look for the file after a
    // group of them covers the whole group.
    const std::string other = (dir / "r3.dcm").string();
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, nullptr, nullptr, nullptr, error, sizeof error),
              LESION_HOST_E_ARGUMENT);  // neither file
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m,
                                          &unknown, nullptr, nullptr, other.c_str(), nullptr, error, sizeof error),
              LESION_HOST_E_ARGUMENT);  // no such spacing source
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, 2, &m, &none, nullptr, nullptr, other.c_str(),
                                          nullptr, error, sizeof error),
              LESION_HOST_E_ARGUMENT);  // no such outline source
    EXPECT_EQ(LesionHostWriteDicomResults(nullptr, square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, nullptr, other.c_str(), nullptr, error, sizeof error),
              LESION_HOST_E_ARGUMENT);  // no source
    EXPECT_FALSE(fs::exists(other));

    // The identity: the UIDs under the root given, the labels in the file; a
    // value DICOM cannot hold refused with its reason.
    LesionHostDicomIdentity identity{"1.2.826.0.1.3680043.10.777", "Example Imaging", "site 1.4\nbridge 2", nullptr,
                                     "US-1"};
    const std::string named = (dir / "named_sr.dcm").string();
    ASSERT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, &identity, named.c_str(), nullptr, error, sizeof error),
              LESION_HOST_OK)
        << error;
    // The file is searched as raw bytes, without parsing. The root is looked for with a dot after
    // it, so it must occur as the start of a longer UID. The line break in the software text must
    // come out as a backslash, DICOM's separator between values, and the backslash before "site
    // 1.4" shows that another value stands ahead of it.
    std::ifstream in(named, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const char* text : {"1.2.826.0.1.3680043.10.777.", "Example Imaging", "\\site 1.4\\bridge 2", "US-1"})
        EXPECT_NE(bytes.find(text), std::string::npos) << text;
    // 18 characters, where DICOM allows a station name 16. The rest of the identity was accepted
    // just above, so the refusal must be about this field.
    identity.station_name = "a station too long";
    EXPECT_EQ(LesionHostWriteDicomResults(source.get(), square.data(), 4, LESION_HOST_OUTLINE_LIBRARY, &m, &none,
                                          nullptr, &identity, other.c_str(), nullptr, error, sizeof error),
              LESION_HOST_E_INPUT);
    EXPECT_NE(std::strstr(error, "station name"), nullptr) << error;
    EXPECT_FALSE(fs::exists(other));
    // Only the scratch folder goes; the files in the results folder stay for the checks that
    // follow.
    fs::remove_all(dir);
}

}  // namespace
