// The host library's C API gives what the C++ host layer gives, refuses bad
// arguments without writing its outputs, and states the library's verdict on
// a rectangle's working size.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "lesion_contour_host.h"
#include "descriptor_fields.hpp"
#include "evaluation_stats.hpp"
#include "lesion_descriptors.hpp"
#include "measurement_fields.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"
#include "review_score.hpp"
#include "support/review_scans.hpp"

namespace {

// Five corners of a convex shape, with x up to 34 and y up to 27, so it lies inside the 40 x 32
// images used below. A change here must keep it inside them.
const std::vector<ContourPoint> kOutline = {{10, 5}, {30, 8}, {34, 20}, {18, 27}, {6, 16}};

// The call returns OK even for an empty or negative rectangle; the verdict is in the reason field.
// A width outside the band is brought to 102 and the height scaled with it: 200 x 150 gives 150 *
// 102 / 200 = 76.5, rounded to 76. The scaled size is then held against the least number of rows
// and the most pixels.
TEST(HostCApi, WorkingSizeVerdicts) {
    EXPECT_EQ(LesionHostApiVersion(), LESION_HOST_API_VERSION);
    // The rows sit at the edges of the rules: 139 x 1886 is 262,154 pixels, just over the limit of
    // 262,144, and 204 x 5 scales to 2.5 rows, rounded to 2, below the least of 3. A refused size
    // is still reported, except for an empty rectangle, which gives zeros.
    const struct {
        int32_t width, height;
        int32_t reason, workingWidth, workingHeight;
    } cases[] = {
        {60, 45, LESION_HOST_SIZE_OK, 60, 45},            // the band's ends are used unscaled
        {139, 1885, LESION_HOST_SIZE_OK, 139, 1885},      // 262,015 pixels: under the limit
        {139, 1886, LESION_HOST_SIZE_TOO_LARGE, 139, 1886},
        {200, 150, LESION_HOST_SIZE_OK, 102, 76},         // scaled; .5 goes to the even height
        {204, 5, LESION_HOST_SIZE_TOO_FLAT, 102, 2},
        {1, 4000, LESION_HOST_SIZE_TOO_LARGE, 102, 408000},
        {1, std::numeric_limits<int32_t>::max(), LESION_HOST_SIZE_TOO_LARGE, 102,
         std::numeric_limits<int32_t>::max()},            // the scaled height does not fit 32 bits
        {0, 10, LESION_HOST_SIZE_EMPTY, 0, 0},
        {10, -1, LESION_HOST_SIZE_EMPTY, 0, 0},
    };
    for (const auto& c : cases) {
        LesionHostWorkingSize size{};
        ASSERT_EQ(LesionHostCheckWorkingSize(c.width, c.height, &size), LESION_HOST_OK);
        EXPECT_EQ(size.reason, c.reason) << c.width << " x " << c.height;
        EXPECT_EQ(size.width, c.workingWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.workingHeight) << c.width << " x " << c.height;
        // Both limits are filled in whatever the verdict, the empty rectangle included, so a
        // caller can quote them in its message.
        EXPECT_EQ(size.max_pixels, 262144);
        EXPECT_EQ(size.min_rows, 3);
    }
}

// The values are compared for exact equality, with no tolerance, so a rounding or a conversion to
// a narrower type on the way through the C structs would fail the test.
TEST(HostCApi, FillAndMeasureAreTheHostLayers) {
    std::vector<cv::Point> points;
    for (const ContourPoint& p : kOutline) points.emplace_back(p.x, p.y);
    const cv::Size size(40, 32);

    // Filled with 7, which is neither of a mask's two values, so a pixel the call left unwritten
    // would show in the comparison.
    std::vector<std::uint8_t> mask(size.area(), 7);
    ASSERT_EQ(LesionHostFillOutline(kOutline.data(), static_cast<int32_t>(kOutline.size()), size.width, size.height,
                                    mask.data()),
              LESION_HOST_OK);
    const cv::Mat expected = lesion::host::FillOutline(points, size);
    EXPECT_EQ(std::memcmp(mask.data(), expected.data, mask.size()), 0);

    // The two spacings differ on purpose: with equal ones, a swap of the axes between the C struct
    // and the C++ one would pass unseen.
    const LesionHostPixelSpacing spacing{0.1, 0.2};
    LesionHostMeasurements m{};
    ASSERT_EQ(LesionHostMeasureOutline(kOutline.data(), static_cast<int32_t>(kOutline.size()), size.width,
                                       size.height, &spacing, &m),
              LESION_HOST_OK);
    const lesion::host::Measurements ref =
        lesion::host::MeasureOutline(points, size, lesion::host::PixelSpacing{0.1, 0.2});
    EXPECT_EQ(m.area_px, ref.area_px);
    EXPECT_EQ(m.perimeter_px, ref.perimeter_px);
    EXPECT_EQ(m.long_axis_px, ref.long_axis_px);
    // The C struct holds the end points as a flat row of x0, y0, x1, y1, so index 2 is the second
    // point's x, and index 1, checked below for the short axis, is the first point's y.
    EXPECT_EQ(m.long_axis_endpoints[2], ref.long_axis_endpoints[1].x);
    EXPECT_EQ(m.short_axis_px, ref.short_axis_px);
    EXPECT_EQ(m.short_axis_endpoints[1], ref.short_axis_endpoints[0].y);
    EXPECT_EQ(m.orientation_deg, ref.orientation_deg);
    EXPECT_EQ(m.solidity, ref.solidity);
    ASSERT_EQ(m.has_mm, 1);
    EXPECT_EQ(m.long_axis_mm, ref.mm->long_axis_mm);
    EXPECT_EQ(m.area_mm2, ref.mm->area_mm2);

    // The record from the call above is used again on purpose: its millimetre values must be
    // cleared, not left standing beside has_mm = 0.
    ASSERT_EQ(LesionHostMeasureOutline(kOutline.data(), 5, size.width, size.height, nullptr, &m), LESION_HOST_OK);
    EXPECT_EQ(m.has_mm, 0);
    EXPECT_EQ(m.area_mm2, 0.0);
}

// The JSON text is the outline document's measurements and descriptors,
// byte for byte; a buffer one byte short gets nothing and the length it
// needed.
TEST(HostCApi, DescriptionIsTheDocuments) {
    cv::Mat image(32, 40, CV_8UC3, cv::Scalar(180, 190, 200));
    std::vector<cv::Point> points;
    for (const ContourPoint& p : kOutline) points.emplace_back(p.x, p.y);
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(30, 40, 50));
    const lesion::host::PixelSpacing mm{0.1, 0.2};
    const lesion::host::Measurements m = lesion::host::MeasureOutline(points, image.size(), mm);
    // The ordered JSON type keeps keys in the order they were added, which a comparison byte for
    // byte depends on: measurements first, then descriptors.
    const std::string want =
        nlohmann::ordered_json{{"measurements", lesion::host::MeasurementsToJson(m)},
                               {"descriptors", lesion::host::DescriptorsToJson(
                                                   lesion::host::DescribeLesion(image, points, m, mm))}}
            .dump();
    // Makes sure the expected text holds a descriptors object; without it the comparison could
    // pass on a description that has none.
    ASSERT_NE(want.find("\"descriptors\":{"), std::string::npos) << want;
    const LesionHostPixelSpacing spacing{0.1, 0.2};
    const auto n = static_cast<int32_t>(kOutline.size());
    // Fixes the image, the outline and the spacing, so the calls below differ only in the buffer,
    // its capacity and where the length goes.
    const auto describe = [&](char* text, int64_t capacity, int64_t* length) {
        return LesionHostDescribeOutline(image.data, 3, image.cols, image.rows, kOutline.data(), n, &spacing, text,
                                         capacity, length);
    };
    int64_t length = -1;
    // A null buffer with capacity 0 is the way to ask for the length. The answer does not count
    // the terminating null, so a caller must allocate one byte more.
    ASSERT_EQ(describe(nullptr, 0, &length), LESION_HOST_E_SPACE);
    ASSERT_EQ(length, static_cast<int64_t>(want.size()));
    std::string text(want.size() + 1, '#');
    // The capacity equals the text's length, which leaves no room for the terminating null. The
    // '#' filling must survive whole, so the text is not cut to fit. The call also stores the
    // length again, and the next call relies on it.
    EXPECT_EQ(describe(text.data(), length, &length), LESION_HOST_E_SPACE);
    EXPECT_EQ(text, std::string(want.size() + 1, '#'));
    ASSERT_EQ(describe(text.data(), length + 1, &length), LESION_HOST_OK);
    EXPECT_EQ(text, want + '\0');
    // The length pointer is required, and a null buffer is accepted only together with capacity 0.
    EXPECT_EQ(describe(text.data(), 8, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(describe(nullptr, 8, &length), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostDescribeOutline(image.data, 2, image.cols, image.rows, kOutline.data(), n, nullptr,
                                        text.data(), length + 1, &length),
              LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostDescribeOutline(nullptr, 3, image.cols, image.rows, kOutline.data(), n, nullptr,
                                        text.data(), length + 1, &length),
              LESION_HOST_E_ARGUMENT);
}

// The mean of 1, 2, 3 and 4 is 2.5 exactly, so it is written out here, while the limits are
// compared with the host layer's.
TEST(HostCApi, BlandAltmanIsTheHostLayers) {
    const std::vector<double> differences = {1.0, 2.0, 3.0, 4.0};
    LesionHostAgreement a{};
    ASSERT_EQ(LesionHostBlandAltman(differences.data(), 4, &a), LESION_HOST_OK);
    const lesion::host::Agreement ref = lesion::host::BlandAltman(differences);
    EXPECT_EQ(a.pairs, 4);
    EXPECT_EQ(a.mean_difference, 2.5);
    EXPECT_EQ(a.lower_limit, ref.lowerLimit);
    EXPECT_EQ(a.upper_limit, ref.upperLimit);
    // No pairs is a valid input, even with a null pointer. The record still holds the limits of
    // the four pairs, so the zeros show that it was cleared. A null pointer with a count above
    // zero is refused.
    ASSERT_EQ(LesionHostBlandAltman(nullptr, 0, &a), LESION_HOST_OK);
    EXPECT_EQ(a.pairs, 0);
    EXPECT_EQ(a.upper_limit, 0.0);
    EXPECT_EQ(LesionHostBlandAltman(nullptr, 2, &a), LESION_HOST_E_ARGUMENT);
}

// The review of a dark disc on speckle, of no outline and of the scan that
// names three reasons: the host layer's, field for field, every reason in
// its order and every signal under the table's name; bad arguments leave
// the record alone.
TEST(HostCApi, ReviewIsTheHostLayers) {
    cv::Mat disc(90, 120, CV_8UC1);
    // A fixed seed gives the same speckle on each run, so the outline found and its review can be
    // repeated.
    cv::RNG rng(3);
    rng.fill(disc, cv::RNG::NORMAL, 150.0, 12.0);
    // The disc spans x 40 to 80 and y 25 to 65, which leaves about ten pixels of speckle on each
    // side inside the 60 x 60 rectangle.
    cv::circle(disc, {60, 45}, 20, cv::Scalar(50), cv::FILLED);
    const cv::Rect discRoi(30, 15, 60, 60);
    const RoiRect discRect{30, 15, 60, 60};
    // One place for each pixel of the rectangle, 3,600 in all. The call returns the number of
    // points it wrote, and the buffer is cut to that before use.
    std::vector<ContourPoint> buffer(60 * 60);
    const int32_t n = ContourDetectKRV(disc.data, 1, disc.cols, disc.rows, &discRect, buffer.data());
    ASSERT_GT(n, 1);
    buffer.resize(static_cast<std::size_t>(n));
    const lesion::test::ReviewScan three = lesion::test::ThreeReasonScan();
    std::vector<ContourPoint> threePoints;
    for (const cv::Point& p : three.outline) threePoints.push_back({p.x, p.y});
    // The rows refer to the images without copying them, so disc and the scan must outlive the
    // loop. The last field is the number of reasons expected.
    const struct Row {
        const char* name;
        const cv::Mat& image;
        cv::Rect roi;
        std::vector<ContourPoint> points;
        std::size_t reasons;
    } rows[] = {
        {"the library's outline of a disc", disc, discRoi, buffer, 0},
        {"no outline", disc, discRoi, {}, 1},
        {"three reasons", three.image, three.roi, threePoints, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RoiRect rect{row.roi.x, row.roi.y, row.roi.width, row.roi.height};
        LesionHostReview r{};
        // In the second row the vector is empty, so its data pointer may be null. With a count of
        // 0 that is a valid call, reviewed as no outline.
        ASSERT_EQ(LesionHostReviewOutline(row.image.data, 1, row.image.cols, row.image.rows, &rect, row.points.data(),
                                          static_cast<int32_t>(row.points.size()), &r),
                  LESION_HOST_OK);
        std::vector<cv::Point> points;
        for (const ContourPoint& p : row.points) points.emplace_back(p.x, p.y);
        const lesion::host::Review expected = lesion::host::ReviewOutline(row.image, row.roi, points);
        EXPECT_EQ(r.score, expected.score);
        EXPECT_EQ(r.flag, expected.flag ? 1 : 0);
        // Both counts are asserted before the loop, which indexes both lists by the C record's
        // count. The reasons are then compared by their text, so the test does not need the C
        // codes and the C++ values to be the same numbers.
        ASSERT_EQ(r.reason_count, static_cast<int32_t>(row.reasons));
        ASSERT_EQ(expected.reasons.size(), row.reasons);
        for (int32_t k = 0; k < r.reason_count; ++k)
            EXPECT_STREQ(LesionHostReviewReasonText(r.reasons[k]), ReviewReasonText(expected.reasons[k])) << k;
        // The host layer's table sets the order: entry i gives the name, and the pointer to the
        // member whose value must stand at place i of the C array. A signal out of step in either
        // place fails here by name.
        for (std::size_t i = 0; i < lesion::host::kReviewSignalCount; ++i) {
            const lesion::host::ReviewSignalRow& signal = lesion::host::kReviewSignalTable[i];
            EXPECT_STREQ(LesionHostReviewSignalName(static_cast<int32_t>(i)), signal.name);
            EXPECT_EQ(r.signals[i], expected.signals.*signal.member) << signal.name;
        }
    }
    // Numbers just outside either end give null instead of a text. Reason codes start above 0, and
    // the one for no outline is the last.
    EXPECT_EQ(LesionHostReviewSignalName(-1), nullptr);
    EXPECT_EQ(LesionHostReviewSignalName(LESION_HOST_REVIEW_SIGNALS), nullptr);
    EXPECT_STREQ(LesionHostReviewReasonText(LESION_HOST_REASON_NO_OUTLINE), "no outline found");
    EXPECT_EQ(LesionHostReviewReasonText(0), nullptr);
    EXPECT_EQ(LesionHostReviewReasonText(LESION_HOST_REASON_NO_OUTLINE + 1), nullptr);

    LesionHostReview untouched{};
    untouched.score = -7.0;
    // From x = 100 a width of 60 reaches 160, beyond the 120 columns of the image.
    const RoiRect outside{100, 15, 60, 60};
    const int32_t w = disc.cols, h = disc.rows;
    const ContourPoint* p = buffer.data();
    // Each call spoils one argument of a valid one, and the score of -7 is checked once after them
    // all.
    EXPECT_EQ(LesionHostReviewOutline(nullptr, 1, w, h, &discRect, p, n, &untouched), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostReviewOutline(disc.data, 2, w, h, &discRect, p, n, &untouched), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostReviewOutline(disc.data, 1, w, h, &outside, p, n, &untouched), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostReviewOutline(disc.data, 1, w, h, &discRect, nullptr, n, &untouched), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostReviewOutline(disc.data, 1, w, h, &discRect, p, -1, &untouched), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostReviewOutline(disc.data, 1, w, h, &discRect, p, n, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(untouched.score, -7.0);
}

// A user's outline is checked as `segment --outline` checks it: the fault,
// the point at fault, the sentence.
TEST(HostCApi, CheckOutlineNamesThePointAtFault) {
    // The point starts at 77, so the first row shows that a sound outline leaves it alone. A fault
    // of the outline as a whole gives -1, a fault of one point its index from 0. In a 40 x 30
    // image (39, 29) is the last pixel inside, and 1,201 points is one more than its 1,200 pixels.
    const struct {
        std::vector<ContourPoint> points;
        std::int32_t status;
        std::int32_t point;
        const char* message;
    } cases[] = {
        {{{0, 0}, {39, 0}, {39, 29}}, LESION_HOST_OK, 77, ""},
        {{{0, 0}, {39, 0}}, LESION_HOST_E_INPUT, -1, "the outline has 2 points; it needs at least 3"},
        {{{0, 0}, {40, 0}, {39, 29}}, LESION_HOST_E_INPUT, 1, "point (40, 0) lies outside the 40 x 30 image"},
        {{{0, 0}, {1, 1}, {2, -1}}, LESION_HOST_E_INPUT, 2, "point (2, -1) lies outside the 40 x 30 image"},
        {std::vector<ContourPoint>(40 * 30 + 1, ContourPoint{1, 1}), LESION_HOST_E_INPUT, -1,
         "the outline has 1201 points, more than the 40 x 30 image has pixels"},
    };
    for (const auto& c : cases) {
        std::int32_t point = 77;
        char message[128] = "";
        EXPECT_EQ(LesionHostCheckOutline(c.points.data(), static_cast<std::int32_t>(c.points.size()), 40, 30, &point,
                                         message, sizeof message),
                  c.status);
        EXPECT_EQ(point, c.point);
        EXPECT_STREQ(message, c.message);
    }
    EXPECT_EQ(LesionHostCheckOutline(nullptr, 3, 40, 30, nullptr, nullptr, 0), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostCheckOutline(kOutline.data(), 3, 0, 30, nullptr, nullptr, 0), LESION_HOST_E_ARGUMENT);
}

// The outputs are filled with marks first, 9 in the mask and -5 in the area, and looked at once
// after all the refusals, so a write by one of those calls would show.
TEST(HostCApi, BadArgumentsWriteNothing) {
    std::uint8_t mask[4] = {9, 9, 9, 9};
    LesionHostMeasurements m{};
    m.area_px = -5;
    // Zero on one axis is enough for a refusal, though the other spacing is valid.
    const LesionHostPixelSpacing zero{0.0, 1.0};
    EXPECT_EQ(LesionHostCheckWorkingSize(10, 10, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(nullptr, 3, 2, 2, mask), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(kOutline.data(), -1, 2, 2, mask), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(kOutline.data(), 1, 0, 2, mask), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostFillOutline(kOutline.data(), 1, 2, 2, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostMeasureOutline(kOutline.data(), 5, 40, 32, &zero, &m), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostMeasureOutline(kOutline.data(), 5, 40, 32, nullptr, nullptr), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(std::vector<int>(mask, mask + 4), std::vector<int>(4, 9));
    EXPECT_EQ(m.area_px, -5);
}

// The DICOM functions: a frame behind a handle with the reader's pixels and
// the calibration's verdict, one line for a refusal, arguments checked.
TEST(HostCApi, DicomFrameBehindAHandle) {
    const auto bytesOf = [](const char* name) {
        std::ifstream in(std::string(LESION_DICOM_CASES_DIR) + "/" + name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> cine = bytesOf("cine_3frames_rle.dcm");
    LesionHostDicomFrame* image = nullptr;
    char message[256] = "";
    // Asks for frame 2 of a file of three. The info below must report the same number back, and
    // the pixels are compared with the picture of that frame.
    ASSERT_EQ(LesionHostDicomRead(cine.data(), static_cast<int64_t>(cine.size()), 2, 0, &image, message,
                                  sizeof message),
              LESION_HOST_OK)
        << message;
    LesionHostDicomImageInfo info{};
    ASSERT_EQ(LesionHostDicomInfo(image, &info), LESION_HOST_OK);
    EXPECT_EQ(info.width, 557);
    EXPECT_EQ(info.height, 471);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.frame, 2);
    EXPECT_EQ(info.frames, 3);
    EXPECT_STREQ(info.transfer_syntax, "RLE Lossless");
    EXPECT_STREQ(info.photometric, "RGB");
    // OpenCV loads a colour picture with its channels as blue, green, red, so the match shows that
    // the handle holds that order too, although the photometric text says RGB. The comparison
    // covers 557 x 471 x 3 bytes, so the rows must follow each other without gaps.
    const cv::Mat expected = cv::imread(std::string(LESION_DICOM_CASES_DIR) + "/cine_2.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(std::memcmp(LesionHostDicomPixels(image), expected.data, expected.total() * 3), 0);
    const RoiRect roi{153, 139, 216, 124};
    LesionHostSpacingChoice choice{};
    // With no spacing from the user, the one for this rectangle comes from the file's ultrasound
    // region. The reason is empty because a spacing was found.
    ASSERT_EQ(LesionHostDicomSpacing(image, &roi, nullptr, &choice), LESION_HOST_OK);
    EXPECT_EQ(choice.source, LESION_HOST_SPACING_ULTRASOUND_REGION);
    EXPECT_EQ(choice.has_mm, 1);
    EXPECT_DOUBLE_EQ(choice.mm_y, 0.25);
    EXPECT_STREQ(choice.reason, "");
    // The same rectangle with a spacing from the user: it takes precedence over the one in the
    // file.
    const LesionHostPixelSpacing user{0.3, 0.3};
    ASSERT_EQ(LesionHostDicomSpacing(image, &roi, &user, &choice), LESION_HOST_OK);
    EXPECT_EQ(choice.source, LESION_HOST_SPACING_USER);
    EXPECT_EQ(LesionHostDicomSpacing(image, nullptr, nullptr, &choice), LESION_HOST_E_ARGUMENT);
    LesionHostDicomFree(image);

    const std::vector<uint8_t> cut = bytesOf("truncated.dcm");
    // Set to null after the free, so the check below shows that a refused read hands out no
    // handle, and the old one cannot be used again by mistake.
    image = nullptr;
    EXPECT_EQ(LesionHostDicomRead(cut.data(), static_cast<int64_t>(cut.size()), 1, 0, &image, message, sizeof message),
              LESION_HOST_E_INPUT);
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(std::string(message).find("truncated or malformed DICOM file"), std::string::npos) << message;
    EXPECT_EQ(LesionHostDicomRead(cine.data(), -1, 1, 0, &image, message, sizeof message), LESION_HOST_E_ARGUMENT);
    EXPECT_EQ(LesionHostDicomRead(cine.data(), static_cast<int64_t>(cine.size()), 1, 0, nullptr, message,
                                  sizeof message),
              LESION_HOST_E_ARGUMENT);
    // Freeing a null handle is allowed, so a caller can free after a refused read without a test
    // of its own.
    LesionHostDicomFree(nullptr);
}

}  // namespace
