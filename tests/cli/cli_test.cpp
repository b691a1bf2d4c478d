// lesion-contour run as a user runs it: its outlines must be the C function's,
// its files well formed, and bad input a one-line error, never a crash.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "descriptor_fields.hpp"
#include "lesion_contour.h"
#include "lesion_descriptors.hpp"
#include "measurement_fields.hpp"
#include "measurements.hpp"
#include "overlap_score.hpp"
#include "review_score.hpp"

namespace {

namespace fs = std::filesystem;

// How one run of the tool ended and what it printed, filled in by CliTest::Run. A test should look
// at exited or status before it trusts out, because a run that broke off may have left half its
// text there.
struct ToolRun {
    bool exited = false;  // false: killed by a signal
    // Stays -1 unless the run exited by itself. A real exit status is 0 to 255, so -1 cannot be
    // mistaken for one, and a check for status 0 alone also fails on a run killed by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as they are, which the byte-for-byte comparisons of CSV files and of
// file snapshots need. A file that cannot be opened gives an empty string, the same as an empty
// file, so callers find out through the parse or line count that follows.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Line ends are dropped and a final newline adds no empty line: "a\nb\n" gives two lines, an empty
// text none. Tests rely on this when they take size() as the number of lines, for example exactly
// one for an error message. A blank line in the middle still counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits a CSV line at the commas outside quotes and drops the quote characters themselves. The
// line x,"a,b", gives three fields: x, then a,b and then an empty one. The list starts with one
// empty field, so even an empty line gives one field and element 0 can be read without a check.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Wraps an argument in single quotes so that the shell hands it on unchanged. A single quote
// inside closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty argument becomes a pair of quotes and still reaches the tool as an argument, which the
// cases with an empty --json or --out value need.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The first case of the bundled example manifest, by column name.
std::map<std::string, std::string> FirstExample() {
    const auto lines = Lines(ReadText(fs::path(LESION_EXAMPLES_DIR) / "manifest.csv"));
    // A fatal gtest assertion cannot be used in a function that returns a value, so this records
    // the failure and the check below returns an empty row. SetUp's at() then throws on the
    // missing column, and the test fails before it runs the tool.
    EXPECT_GE(lines.size(), 2u);
    std::map<std::string, std::string> row;
    if (lines.size() < 2) return row;
    const auto header = Fields(lines[0]), values = Fields(lines[1]);
    // Stops at the shorter of the two lines, so a short row leaves its last columns out of the map
    // instead of reading past the end.
    for (std::size_t i = 0; i < header.size() && i < values.size(); ++i) row[header[i]] = values[i];
    return row;
}

// The reference the tool is measured against: the same C function, called in the test's own
// process on the same pixels and rectangle. The call passes no row stride, so the rows must lie
// next to each other in memory, as they do in the matrices that imread and cvtColor create here.
std::vector<cv::Point> LibraryOutline(const cv::Mat& image, cv::Rect r) {
    const RoiRect roi{r.x, r.y, r.width, r.height};
    // One point per pixel of the rectangle, the largest count the function may return. The product
    // is formed in size_t so that it cannot overflow int.
    std::vector<ContourPoint> buffer(static_cast<std::size_t>(r.width) * r.height);
    const int n = ContourDetectKRV(image.data, image.channels(), image.cols, image.rows, &roi,
                                   buffer.data());
    std::vector<cv::Point> points;
    // A result of 0 skips the loop and gives an empty outline, so a failure of the library shows
    // up as a missing or unequal outline in the tests.
    for (int i = 0; i < n; ++i) points.emplace_back(buffer[i].x, buffer[i].y);
    return points;
}

// Reads the points array of an outline document as x, y pairs in their stored order, so comparing
// two results also compares the starting point and direction. A missing key or a value of the
// wrong type throws, which gtest reports as a failure of the test.
std::vector<cv::Point> JsonPoints(const nlohmann::json& doc) {
    std::vector<cv::Point> points;
    for (const auto& p : doc.at("points")) points.emplace_back(p.at(0).get<int>(), p.at(1).get<int>());
    return points;
}

// Gives each test a scratch folder of its own, the image, mask and rectangle of the first bundled
// example, and Run() to start the tool. The tests compute their expected values through the
// library and the host layer and compare them with what the tool printed and wrote.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id together keep tests that run at the same time in
        // separate processes out of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("lesion-cli-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by a run that ended before TearDown could carry
        // the same name. Its old files would upset tests that check which files exist.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The lookups below use at(), so a manifest without one of these columns throws here
        // instead of giving an empty path or a zero rectangle.
        const auto example = FirstExample();
        exampleImage_ = (fs::path(LESION_EXAMPLES_DIR) / example.at("image")).string();
        exampleMask_ = (fs::path(LESION_EXAMPLES_DIR) / example.at("mask")).string();
        exampleRoi_ = cv::Rect(std::stoi(example.at("roi_x")), std::stoi(example.at("roi_y")),
                               std::stoi(example.at("roi_w")), std::stoi(example.at("roi_h")));
    }
    // Runs after a failed ASSERT as well, since that only leaves the test body. Anything that must
    // outlive the test has to be written outside dir_, as the DICOM results are.
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool through the shell with the given arguments and waits for it. The two streams
    // go to fixed files in dir_, so the next call overwrites them; the returned ToolRun holds
    // copies and stays valid.
    ToolRun Run(const std::vector<std::string>& args) const {
        std::string command = Quote(LESION_CONTOUR_TOOL);
        for (const auto& a : args) command += " " + Quote(a);
        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        // The output paths are quoted like the arguments. With standard input taken from
        // /dev/null, a tool that tried to read from it would get end of file at once instead of
        // hanging the test.
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
        const int status = std::system(command.c_str());
        ToolRun run;
        // std::system returns -1 when no child could be started, and that value must not be taken
        // apart by the wait macros. The status describes the shell: if the tool dies of a signal
        // the shell usually lives on and exits with a code above 128, so exited alone does not
        // prove that the tool ended normally.
        run.exited = status != -1 && WIFEXITED(status);
        run.status = run.exited ? WEXITSTATUS(status) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    // Writes x,y,w,h as --roi takes it; Rect(20, 200, 120, 100) gives 20,200,120,100. The same
    // text fills the four cells roi_x, roi_y, roi_w and roi_h when a test writes a manifest, so
    // the order must match those headers.
    std::string RoiArg(cv::Rect r) const {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
               std::to_string(r.height);
    }

    fs::path dir_;
    std::string exampleImage_, exampleMask_;
    cv::Rect exampleRoi_;
};

TEST_F(CliTest, SegmentBundledExampleWritesTheLibrarysOutline) {
    const fs::path outDir = dir_ / "example";
    // No image and no --roi are given, so the tool falls back on its bundled example. The test
    // holds only while that is the first case of the manifest, which SetUp has read.
    const ToolRun run = Run({"segment", "--out-dir", outDir.string()});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;

    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(image.empty());
    const std::vector<cv::Point> expected = LibraryOutline(image, exampleRoi_);
    // Without this an empty outline on both sides would make the comparisons below pass while
    // testing nothing.
    ASSERT_GT(expected.size(), 1u);

    // One summary line, then the files, the overlay last.
    const auto lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_NE(lines.front().find(std::to_string(expected.size()) + " points"), std::string::npos)
        << lines.front();
    // rfind with position 0 looks at the very start of the string only, so a result of 0 means
    // that the line starts with this text.
    ASSERT_EQ(lines.back().rfind("overlay: ", 0), 0u) << lines.back();
    const std::string stem = fs::path(exampleImage_).stem().string();
    // The prefix "overlay: " is 9 characters long, and the rest of the line is the path.
    // equivalent() asks whether both paths lead to the same existing file, so a different spelling
    // of the folder does not matter.
    EXPECT_TRUE(fs::equivalent(lines.back().substr(9), outDir / (stem + "_overlay.png")));

    const auto doc = nlohmann::json::parse(ReadText(outDir / (stem + ".json")));
    EXPECT_EQ(JsonPoints(doc), expected);
    EXPECT_EQ(doc.at("outline_source"), "library");
    const lesion::host::Measurements measured = lesion::host::MeasureOutline(expected, image.size());
    // Writing the expected object out and parsing it again puts its numbers through text, as those
    // of the file went. The two are then compared as values, whatever the layout or the order of
    // the keys.
    EXPECT_EQ(doc.at("measurements"),
              nlohmann::json::parse(lesion::host::MeasurementsToJson(measured).dump()));
    // No spacing was given on the command line, so there must be no figure in millimetres.
    EXPECT_FALSE(doc.at("measurements").contains("long_axis_mm"));
    // Rebuilds the wording of the summary line with one decimal per length. A change in the tool's
    // text or rounding has to be made here too.
    char diameters[96];
    std::snprintf(diameters, sizeof diameters, "long axis %.1f px, short axis %.1f px", measured.long_axis_px,
                  measured.short_axis_px);
    EXPECT_NE(lines.front().find(diameters), std::string::npos) << lines.front();
    EXPECT_EQ(doc.at("roi").at("x").get<int>(), exampleRoi_.x);
    EXPECT_EQ(doc.at("roi").at("height").get<int>(), exampleRoi_.height);

    const auto csv = Lines(ReadText(outDir / (stem + ".csv")));
    // One header line and one line per point. The check is fatal because the loop below indexes
    // csv by the outline's length.
    ASSERT_EQ(csv.size(), expected.size() + 1);
    EXPECT_EQ(csv[0], "x,y");
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(csv[i + 1], std::to_string(expected[i].x) + "," + std::to_string(expected[i].y));

    const cv::Mat overlay = cv::imread((outDir / (stem + "_overlay.png")).string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(overlay.empty());
    EXPECT_EQ(overlay.size(), image.size());
    EXPECT_EQ(overlay.type(), CV_8UC3);
    // The rectangle (yellow) and the outline (magenta) are drawn.
    cv::Mat yellow, magenta;
    // OpenCV stores colours as blue, green, red, so (0, 255, 255) is yellow and (255, 0, 255)
    // magenta. Equal lower and upper bounds count exact matches only; pixels blended with the
    // image do not count.
    cv::inRange(overlay, cv::Scalar(0, 255, 255), cv::Scalar(0, 255, 255), yellow);
    cv::inRange(overlay, cv::Scalar(255, 0, 255), cv::Scalar(255, 0, 255), magenta);
    // A line one pixel wide along the rectangle's own border covers 2 * (w + h) - 4 pixels, 196
    // for 60 x 40 where this asks for more than 200. The drawn line therefore has to be a little
    // heavier than that.
    EXPECT_GT(cv::countNonZero(yellow), 2 * (exampleRoi_.width + exampleRoi_.height));
    // Half the number of outline points is enough, so the check still holds where other marks are
    // drawn over part of the outline.
    EXPECT_GT(cv::countNonZero(magenta), static_cast<int>(expected.size()) / 2);
    // So are the two diameters, cyan and orange, at least their lengths long.
    cv::Mat cyan, orange;
    cv::inRange(overlay, cv::Scalar(255, 255, 0), cv::Scalar(255, 255, 0), cyan);
    cv::inRange(overlay, cv::Scalar(0, 140, 255), cv::Scalar(0, 140, 255), orange);
    // A one-pixel line at 45 degrees covers only about 0.71 of its length in pixels, so the factor
    // 0.8 asks for a slightly thicker line when a diameter runs diagonally.
    EXPECT_GT(cv::countNonZero(cyan), 0.8 * measured.long_axis_px);
    EXPECT_GT(cv::countNonZero(orange), 0.8 * measured.short_axis_px);

    const cv::Mat mask = cv::imread((outDir / (stem + "_mask.png")).string(), cv::IMREAD_UNCHANGED);
    // Type and size come before the comparison with the filled outline, because OpenCV raises an
    // error when it compares matrices that do not match.
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.size(), image.size());
    // Marks pixels that are neither 0 nor 255; a count of 0 shows that the mask has just these two
    // values.
    EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
    // The comparison gives a non-zero pixel wherever the two masks differ, so a count of 0 means
    // that they are equal everywhere.
    EXPECT_EQ(cv::countNonZero(mask != lesion::host::FillOutline(expected, image.size())), 0);
}

// segment's line ends with the review's reasons and score exactly when the
// host layer's review flags the outline; the outline document holds the
// review either way.
TEST_F(CliTest, SegmentLineCarriesTheReviewWhenFlagged) {
    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    const cv::Rect tissue(20, 200, 120, 100);  // beside the lesion: flagged
    // One rectangle the review must pass and one it must flag, so that both forms of the line are
    // tested. Each round overwrites review.json and reads it again after its own run.
    for (const cv::Rect roi : {exampleRoi_, tissue}) {
        SCOPED_TRACE(RoiArg(roi));
        const fs::path json = dir_ / "review.json";
        const ToolRun run = Run({"segment", exampleImage_, "--roi", RoiArg(roi), "--json", json.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // The review is computed again here from the library's outline, so the expected score and
        // reasons follow the host layer when its thresholds change.
        const auto review = lesion::host::ReviewOutline(image, roi, LibraryOutline(image, roi));
        // The outline document carries it too.
        const auto doc = nlohmann::json::parse(ReadText(json)).at("review");
        // Exact equality of doubles: the document must hold enough digits to read back the same
        // value. A score rounded for display would fail here.
        EXPECT_EQ(doc.at("score").get<double>(), review.score);
        EXPECT_EQ(doc.at("flag").get<bool>(), review.flag);
        std::vector<std::string> reasons;
        for (const auto r : review.reasons) reasons.emplace_back(lesion::host::ReviewReasonText(r));
        EXPECT_EQ(doc.at("reasons").get<std::vector<std::string>>(), reasons);
        const std::string line = Lines(run.out).at(0);
        const std::size_t at = line.find("; review: ");
        // The review text must be present when the flag is set and absent when it is not; a line
        // that always carried the score would fail for the example.
        EXPECT_EQ(at != std::string::npos, review.flag) << line;
        // Pins which rectangle is flagged. Without it the loop would also pass if neither were,
        // and the text of the review would never be compared.
        EXPECT_EQ(review.flag, roi == tissue);
        if (at == std::string::npos) continue;
        const std::string expected = lesion::host::JoinedReasons(review, ", ");
        char score[32];
        std::snprintf(score, sizeof score, " (score %.2f)", review.score);
        // The separator "; review: " is 10 characters long. The whole rest of the line is
        // compared, so the score with its two decimals must also be the last thing on it.
        EXPECT_EQ(line.substr(at + 10), expected + score);
    }
}

// --outline: the user's outline takes the library's place, and every file
// is written for it as for the library's, marked as the user's.
TEST_F(CliTest, SegmentOutlineWritesEverythingForTheUsersOutline) {
    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    // The library's outline with a stretch pushed 6 pixels outward and up:
    // what a corrected lobe looks like.
    std::vector<cv::Point> edited = LibraryOutline(image, exampleRoi_);
    // The loop below moves points 10 to 29, so the outline must have at least 30; the margin keeps
    // most of the outline as the library gave it.
    ASSERT_GT(edited.size(), 40u);
    // Image rows count downward, so subtracting 6 from y moves a point up.
    for (std::size_t i = 10; i < 30; ++i) edited[i] += cv::Point(0, -6);
    std::string csv = "x,y\n";
    for (const cv::Point& p : edited) csv += std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the tool reads it. A named stream would have to be closed first.
    std::ofstream(dir_ / "edited.csv") << csv;

    const fs::path out = dir_ / "out";
    const ToolRun run = Run({"segment", exampleImage_, "--roi", RoiArg(exampleRoi_), "--outline",
                             (dir_ / "edited.csv").string(), "--out-dir", out.string(), "--pixel-spacing", "0.1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Lines(run.out).at(0).find(std::to_string(edited.size()) + " points"), std::string::npos) << run.out;
    EXPECT_NE(Lines(run.out).at(0).find("outline from " + (dir_ / "edited.csv").string()), std::string::npos)
        << run.out;
    const std::string stem = fs::path(exampleImage_).stem().string();
    const auto doc = nlohmann::json::parse(ReadText(out / (stem + ".json")));
    EXPECT_EQ(JsonPoints(doc), edited);
    // Separates a user's outline from the library's in the document; the first test expects
    // "library" in the same place.
    EXPECT_EQ(doc.at("outline_source"), "user");
    EXPECT_FALSE(doc.contains("ms"));  // no library call was made
    // The single number 0.1 given to --pixel-spacing applies to both axes, hence the pair in the
    // expected value. The measurements must come from the edited points, not from the outline the
    // library would have found.
    EXPECT_EQ(doc.at("measurements"),
              nlohmann::json::parse(
                  lesion::host::MeasurementsToJson(lesion::host::MeasureOutline(edited, image.size(), {{0.1, 0.1}}))
                      .dump()));
    const lesion::host::Review review =
        lesion::host::ReviewOutline(image, exampleRoi_, edited);
    EXPECT_DOUBLE_EQ(doc.at("review").at("score").get<double>(), review.score);
    // The written CSV must equal the one read, byte for byte: same header, same order of points,
    // same line ends. An exported outline can thus be edited and given back without other changes.
    EXPECT_EQ(ReadText(out / (stem + ".csv")), csv);
    const cv::Mat mask = cv::imread((out / (stem + "_mask.png")).string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(cv::countNonZero(mask != lesion::host::FillOutline(edited, image.size())), 0);
    EXPECT_TRUE(fs::exists(out / (stem + "_overlay.png")));
}

// The image is read with its own channel count and handed over as such.
TEST_F(CliTest, SegmentImageFileOfEachChannelCount) {
    // IMREAD_COLOR gives three channels whatever the file holds, so the grey and four-channel
    // versions are made from a known start.
    const cv::Mat colour = cv::imread(exampleImage_, cv::IMREAD_COLOR);
    ASSERT_FALSE(colour.empty());
    cv::Mat grey, bgra;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // A fourth channel that differs from pixel to pixel, which must be ignored.
    std::vector<cv::Mat> planes;
    cv::split(colour, planes);
    planes.emplace_back(colour.size(), CV_8UC1);
    // The upper bound of randu is exclusive, so 256 lets the fourth channel take each value from 0
    // to 255.
    cv::randu(planes.back(), 0, 256);
    cv::merge(planes, bgra);
    for (const cv::Mat& image : {grey, colour, bgra}) {
        const std::string name = "channels" + std::to_string(image.channels());
        const fs::path file = dir_ / (name + ".png"), json = dir_ / (name + ".json");
        // PNG is lossless for these 8-bit images, so the tool gets exactly the pixels that
        // LibraryOutline is given below. A lossy format could move points of the outline.
        ASSERT_TRUE(cv::imwrite(file.string(), image));
        const ToolRun run = Run({"segment", file.string(), "--roi", RoiArg(exampleRoi_), "--json", json.string()});
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        // The expected outline comes from the image with the same channel count, so the tool must
        // not convert it to another count first if that would change the result.
        EXPECT_EQ(JsonPoints(nlohmann::json::parse(ReadText(json))), LibraryOutline(image, exampleRoi_))
            << name;
    }
}

TEST_F(CliTest, EvaluateReportsBrokenRowsAndScoresTheRest) {
    // Cases beside the manifest, named by relative paths.
    fs::create_directories(dir_ / "cases");
    fs::copy_file(exampleImage_, dir_ / "cases" / "a.png");
    fs::copy_file(exampleMask_, dir_ / "cases" / "a_mask.png");
    // Adding a point to a rectangle moves it and keeps its size. The second good row thus has the
    // same image and mask but another rectangle, and results swapped between the two would show in
    // their scores.
    const cv::Rect shifted = exampleRoi_ + cv::Point(-5, 4);
    const fs::path manifest = dir_ / "manifest.csv";
    // Two good rows stand among three bad ones: a missing image, a row cut off after two of its
    // rectangle's numbers, and a rectangle wider than the image. They are interleaved so that a
    // failure which stopped or shifted the rows after it would be noticed.
    std::ofstream(manifest) << "case,image,mask,roi_x,roi_y,roi_w,roi_h\n"
                            << "first,cases/a.png,cases/a_mask.png," << RoiArg(exampleRoi_) << "\n"
                            << "nowhere,cases/missing.png,cases/a_mask.png," << RoiArg(exampleRoi_) << "\n"
                            << "shifted,cases/a.png,cases/a_mask.png," << RoiArg(shifted) << "\n"
                            << "short,cases/a.png,cases/a_mask.png,1,2\n"
                            << "outside,cases/a.png,cases/a_mask.png,0,0,5000,10\n";
    const fs::path table = dir_ / "results.csv", sheet = dir_ / "sheet.png";
    const ToolRun run = Run({"evaluate", manifest.string(), "--jobs", "3", "--out", table.string(),
                             "--sheet", sheet.string()});
    ASSERT_TRUE(run.exited);
    // Bad rows do not make the run fail: the exit status stays 0 and the failures are reported in
    // the summary and the table.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("summary: 5 cases, 3 failed (3 bad input, 0 result 0)"), std::string::npos)
        << run.out;

    const auto rows = Lines(ReadText(table));
    // One header line and five cases; bad rows keep their place in the table.
    ASSERT_EQ(rows.size(), 6u) << ReadText(table);
    ASSERT_EQ(rows[0].rfind("case,points,dice,iou,ms,status,class,", 0), 0u) << rows[0];
    const std::size_t columns = Fields(rows[0]).size();
    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    const cv::Mat mask = cv::imread(exampleMask_, cv::IMREAD_GRAYSCALE);
    const std::map<std::string, cv::Rect> scored = {{"first", exampleRoi_}, {"shifted", shifted}};
    // A part of the message expected for each bad row. The rows are looked up by case name, so
    // each failure must carry its own reason and not that of a neighbour.
    const std::map<std::string, std::string> reasons = {
        {"nowhere", "does not exist"}, {"short", "fields"}, {"outside", "inside"}};
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = Fields(rows[i]);
        ASSERT_EQ(f.size(), columns) << rows[i];
        EXPECT_TRUE(f[6].empty()) << "no class column, no '_' in the name: " << rows[i];
        if (scored.count(f[0])) {
            const auto outline = LibraryOutline(image, scored.at(f[0]));
            EXPECT_EQ(f[5], "ok") << rows[i];
            EXPECT_EQ(std::stoul(f[1]), outline.size()) << rows[i];
            EXPECT_NEAR(std::stod(f[2]), lesion::host::ScoreOutline(outline, mask).dice, 1e-6) << rows[i];
            // A floor that does not depend on the computation above: it fails if both sides agreed
            // on a wrong mask or a poor outline.
            EXPECT_GT(std::stod(f[2]), 0.5) << rows[i];
        } else {
            ASSERT_TRUE(reasons.count(f[0])) << rows[i];
            EXPECT_EQ(f[5].rfind("failed: ", 0), 0u) << rows[i];
            EXPECT_NE(f[5].find(reasons.at(f[0])), std::string::npos) << rows[i];
            // A failed case has an empty score, not 0, so that it cannot be averaged in as a very
            // bad result.
            EXPECT_TRUE(f[2].empty()) << rows[i];
        }
    }
    EXPECT_FALSE(cv::imread(sheet.string()).empty());

    // When no case can be scored the summary says so, rather than giving
    // means of nothing as scores of 0.
    const fs::path broken = dir_ / "broken.csv";
    std::ofstream(broken) << "case,image,mask,roi_x,roi_y,roi_w,roi_h\n"
                          << "nowhere,cases/missing.png,cases/a_mask.png," << RoiArg(exampleRoi_) << "\n"
                          << "short,cases/a.png,cases/a_mask.png,1,2\n";
    const ToolRun none = Run({"evaluate", broken.string()});
    ASSERT_TRUE(none.exited);
    EXPECT_NE(none.out.find("summary: 2 cases, 2 failed (2 bad input, 0 result 0); no case scored"),
              std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("Dice mean"), std::string::npos) << none.out;

    // One thread gives the same rows, in the same order; --limit cuts the run.
    const fs::path single = dir_ / "single.csv";
    const ToolRun one = Run({"evaluate", manifest.string(), "--jobs", "1", "--limit", "3", "--out",
                             single.string()});
    // With --limit 3 the run covers first, nowhere and shifted, so a failed row counts towards the
    // limit.
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("summary: 3 cases"), std::string::npos) << one.out;
    const auto singleRows = Lines(ReadText(single));
    ASSERT_EQ(singleRows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto a = Fields(rows[i]), b = Fields(singleRows[i]);
        // Only case, points, dice and iou are compared. The next column is the time taken, which
        // changes from run to run.
        EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 4),
                  std::vector<std::string>(b.begin(), b.begin() + 4));
    }
}

// An output may replace neither the image it is made from nor another
// output, and none is written unless all can be: each refusal leaves every
// file as it was, an existing segmentation among them.
TEST_F(CliTest, OutputsThatWouldReplaceTheInputOrEachOtherOrCannotAllBeWrittenAreRefused) {
    // Images under names of their own inside dir_, so that an overwrite would hit a copy and show
    // up in the snapshot, not damage the bundled files.
    const std::string png = (dir_ / "image.png").string(), dcm = (dir_ / "image.dcm").string();
    fs::copy_file(exampleImage_, png);
    fs::copy_file(std::string(LESION_DICOM_CASES_DIR) + "/rgb_explicit_le.dcm", dcm);
    const std::string seg = (dir_ / "old_seg.dcm").string(), folder = (dir_ / "a_folder").string();
    // The text need not be a valid segmentation: its bytes just have to be the same afterwards.
    std::ofstream(seg) << "the segmentation of an earlier run";
    fs::create_directories(folder);
    const std::string roi = RoiArg(exampleRoi_), d = dir_.string() + "/";
    // One case names the input through a path with /../ in it, so the tool has to compare the
    // files that paths lead to and not their spelling. In the last two cases --seg could be
    // written and the other output could not; the old segmentation must survive, so the outputs
    // have to be checked together before the first is written.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"segment", png, "--roi", roi, "--overlay", png}, "would replace the input it is made from"},
        {{"segment", dcm, "--roi", roi, "--seg", dcm}, "would replace the input it is made from"},
        {{"segment", dcm, "--roi", roi, "--sr", dir_.string() + "/../" + dir_.filename().string() + "/image.dcm"},
         "would replace the input it is made from"},
        {{"segment", dcm, "--roi", roi, "--sr", d + "x.dcm", "--seg", d + "x.dcm"}, "each output needs its own file"},
        {{"segment", png, "--roi", roi, "--json", d + "out", "--csv", d + "out"}, "each output needs its own file"},
        {{"segment", dcm, "--roi", roi, "--seg", seg, "--sr", folder}, "it is a folder"},
        {{"segment", dcm, "--roi", roi, "--seg", seg, "--json", folder}, "it is a folder"},
    };
    // Reads the contents of each regular file below dir_ into a map by path. stdout.txt and
    // stderr.txt are left out because Run() itself rewrites them on each call.
    const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file() && e.path().filename() != "stdout.txt" && e.path().filename() != "stderr.txt")
                files[e.path().string()] = ReadText(e.path());
        return files;
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        std::string label = "lesion-contour";
        for (const auto& a : c.args) label += " " + a;
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << label << ": " << run.err;
        // Equal maps mean that no file was added, removed or changed. EXPECT_TRUE is enough here,
        // since printing both maps on a failure would fill the log with image bytes.
        EXPECT_TRUE(snapshot() == before) << label << ": a file was written, changed or left behind";
    }
}

TEST_F(CliTest, BadInputIsOneLineOnStderrAndNonZeroExit) {
    std::ofstream(dir_ / "not-an-image.png") << "hello\n";
    std::ofstream(dir_ / "no-roi-columns.csv") << "image,mask,roi_x\na.png,b.png,1\n";
    // Opening the stream creates the file; nothing is written, so it has no header line either.
    std::ofstream(dir_ / "empty.csv");
    std::ofstream(dir_ / "semicolons.csv") << "x,y\n200,200\n210;200\n210,210\n";
    std::ofstream(dir_ / "two-points.csv") << "x,y\n200,200\n210,200\n";
    // The image is 557 pixels wide, so 556 is the last valid x and 557 the first one outside.
    std::ofstream(dir_ / "outside.csv") << "x,y\n200,200\n557,200\n210,210\n";
    std::ofstream(dir_ / "header-only.csv") << "image,mask,roi_x,roi_y,roi_w,roi_h\n";
    // A single grey level has no lesion to find, so the library returns 0 and the tool must turn
    // that into an error.
    ASSERT_TRUE(cv::imwrite((dir_ / "flat.png").string(), cv::Mat(48, 64, CV_8UC1, cv::Scalar(128))));
    // Cut short, and with its image data overwritten: the decoders would
    // say so on stderr before the tool does.
    std::vector<uchar> jpg;
    // The first third of a JPEG stream keeps a valid start, so a decoder may accept it and fill in
    // the rest. The tool must report it as cut short.
    ASSERT_TRUE(cv::imencode(".jpg", cv::imread(exampleImage_), jpg));
    std::ofstream(dir_ / "cut.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpg.data()),
                                                             static_cast<std::streamsize>(jpg.size() / 3));
    const std::string png = ReadText(exampleImage_);
    std::ofstream(dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
    std::string corrupt = png;
    // Skips the four letters of the chunk type and overwrites 400 bytes of compressed data. The
    // file keeps its length and its ending, so it must be reported as undecodable and not as cut
    // short, unlike cut.png.
    for (std::size_t i = corrupt.find("IDAT") + 4, end = i + 400; i < end; ++i) corrupt[i] = 'Z';
    std::ofstream(dir_ / "corrupt.png", std::ios::binary) << corrupt;

    const std::string d = dir_.string() + "/", image = exampleImage_;
    const std::string kDicom = std::string(LESION_DICOM_CASES_DIR) + "/";
    // Each message is a distinctive part of the error line, so a case cannot pass by failing for
    // another reason. The rectangle 1 x 400 is widened to 102 columns, which makes 400 * 102 =
    // 40800 rows. With x at 2147483647, adding the width would overflow a 32-bit int, and the
    // rectangle must still be found to lie outside.
    const struct {
        std::vector<std::string> args;
        std::string message;  // part of the error line
    } cases[] = {
        {{}, "expected a command"},
        {{"segment", d + "missing.png", "--roi", "1,1,5,5"}, "does not exist"},
        {{"segment", d + "not-an-image.png", "--roi", "1,1,5,5"}, "cannot decode"},
        {{"segment", d + "cut.jpg", "--roi", "1,1,5,5"}, "cut short"},
        {{"segment", d + "cut.png", "--roi", "1,1,5,5"}, "cut short"},
        {{"segment", d + "corrupt.png", "--roi", "1,1,5,5"}, "cannot decode"},
        {{"segment", image}, "--roi"},
        {{"segment", image, "--roi", "1,2,3"}, "--roi"},
        {{"segment", image, "--roi", "a,b,c,d"}, "--roi"},
        {{"segment", image, "--roi", "10,10,0,20"}, "empty"},
        {{"segment", image, "--roi", "-1,0,10,10"}, "inside"},
        {{"segment", image, "--roi", "500,400,200,200"}, "inside"},
        {{"segment", image, "--roi", "2147483647,0,10,10"}, "inside"},
        {{"segment", d + "flat.png", "--roi", "5,5,40,30"}, "returned 0"},
        {{"segment", image, "--roi", "0,0,1,400"}, "too large for the library: its working image would be 102 x 40800"},
        {{"segment", image, "--roi", "0,0,204,5"}, "too flat for the library"},
        {{"segment", image, "--roi", "1,1,5,5", "--pixel-spacing", "0"}, "--pixel-spacing"},
        {{"segment", image, "--roi", "1,1,5,5", "--pixel-spacing", "0.1,x"}, "--pixel-spacing"},
        {{"segment", image, "--roi", "1,1,5,5", "--pixel-spacing", "1e308"}, "--pixel-spacing"},
        {{"segment", image, "--roi", "1,1,5,5", "--pixel-spacing", "0x1"}, "--pixel-spacing"},
        {{"segment", image, "--roi", "1,1,5,5", "--json", ""}, "--json"},
        {{"segment", kDicom + "truncated.dcm", "--roi", "1,1,5,5"}, "truncated or malformed DICOM file"},
        {{"segment", kDicom + "jpeg2000.dcm", "--roi", "1,1,5,5"}, "transfer syntax JPEG 2000"},
        {{"segment", kDicom + "cine_3frames_rle.dcm", "--roi", "1,1,5,5", "--frame", "4"},
         "frame 4 was asked for; the image has 3 frames"},
        {{"segment", image, "--roi", "1,1,5,5", "--frame", "2"}, "frame 2 was asked for; the image has 1 frame"},
        {{"segment", image, "--roi", "1,1,5,5", "--frame", "0"}, "--frame"},
        {{"segment", image, "--roi", "1,1,5,5", "--out-dir", ""}, "--out-dir"},
        {{"segment", image, "--roi", "1,1,5,5", "--sr", ""}, "--sr"},
        {{"segment", image, "--roi", "1,1,5,5", "--sr", d + "r.dcm", "--json", d + "r.json"}, "PNG image, not DICOM"},
        {{"segment", image, "--roi", "1,1,5,5", "--seg", d + "s.dcm"}, "PNG image, not DICOM"},
        // A user's outline is read whole before anything is written.
        {{"segment", image, "--roi", "150,150,100,100", "--outline", d + "semicolons.csv", "--json", d + "r.json"},
         "semicolons.csv line 3: expected x,y (two integers), got \"210;200\""},
        {{"segment", image, "--roi", "150,150,100,100", "--outline", d + "two-points.csv", "--json", d + "r.json"},
         "two-points.csv: the outline has 2 points; it needs at least 3"},
        {{"segment", image, "--roi", "150,150,100,100", "--outline", d + "outside.csv", "--json", d + "r.json"},
         "outside.csv line 3: point (557, 200) lies outside the 557 x 471 image"},
        {{"segment", image, "--roi", "150,150,100,100", "--outline", d + "missing.csv", "--json", d + "r.json"},
         "outline " + d + "missing.csv does not exist"},
        {{"evaluate", d + "header-only.csv", "--out", ""}, "--out"},
        {{"evaluate", d + "missing.csv"}, "does not exist"},
        {{"evaluate", d + "no-roi-columns.csv"}, "roi_y, roi_w, roi_h"},
        {{"evaluate", d + "empty.csv"}, "empty"},
        {{"evaluate", d + "header-only.csv"}, "no case"},
        {{"evaluate", d + "header-only.csv", "--jobs", "0"}, "--jobs"},
        {{"evaluate", d + "header-only.csv", "--margins", "0,-5"}, "--margins"},
        {{"evaluate", d + "header-only.csv", "--margins", "ten"}, "--margins"},
    };
    for (const auto& c : cases) {
        std::string label = "lesion-contour";
        for (const auto& a : c.args) label += " " + a;
        const ToolRun run = Run(c.args);
        // 1: bad input, 2: malformed command line; a crash shows as a
        // signal or, through the shell, as 128 + signal.
        ASSERT_TRUE(run.exited) << label << ": killed by a signal";
        EXPECT_TRUE(run.status == 1 || run.status == 2) << label << ": exit " << run.status;
        // Exactly one line also rules out messages that a decoder or another library prints beside
        // the tool's own.
        EXPECT_EQ(Lines(run.err).size(), 1u) << label << ":\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
        EXPECT_EQ(run.err.rfind("lesion-contour: error: ", 0), 0u) << label << ": " << run.err;
    }
    // DICOM results refused before the image is segmented: nothing written.
    for (const char* name : {"r.dcm", "s.dcm", "r.json"}) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

// --method grabcut: OpenCV's GrabCut (rectangle, 5 iterations) on the cases
// the library could run, in a table beside the library's own scores.
TEST_F(CliTest, EvaluateMethodGrabCutPrintsBothMethodsSideBySide) {
    const fs::path manifest = dir_ / "manifest.csv";
    // The second row has no image, so the library cannot run on it and the side-by-side table must
    // count one case, not two.
    std::ofstream(manifest) << "case,image,mask,roi_x,roi_y,roi_w,roi_h\n"
                            << "first," << exampleImage_ << "," << exampleMask_ << ","
                            << RoiArg(exampleRoi_) << "\n"
                            << "nowhere," << (dir_ / "missing.png").string() << "," << exampleMask_
                            << "," << RoiArg(exampleRoi_) << "\n";
    const ToolRun run = Run({"evaluate", manifest.string(), "--jobs", "2", "--method", "grabcut"});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("side by side on 1 cases (GrabCut: rectangle initialisation, 5 iterations)"),
              std::string::npos) << run.out;

    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    const cv::Mat mask = cv::imread(exampleMask_, cv::IMREAD_GRAYSCALE);
    cv::Mat bgr = image, labels, background, foreground;
    // grabCut accepts three-channel 8-bit images only, so other inputs are converted first. Until
    // then bgr shares its pixels with image; cvtColor gives it new memory and leaves image as it
    // was.
    if (image.channels() != 3)
        cv::cvtColor(image, bgr, image.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    // grabCut starts its colour models with k-means, which draws from this global generator.
    // Setting the state makes the result independent of random numbers used earlier in the
    // process; the tool must start from the same state to reach the same score.
    cv::theRNG() = cv::RNG(0xffffffff);
    cv::grabCut(bgr, labels, exampleRoi_, background, foreground, 5, cv::GC_INIT_WITH_RECT);
    // GrabCut labels pixels as certain or probable in both classes. With a rectangle as the start
    // the lesion comes out as probable foreground, so leaving that label out would lose it.
    const double grabCutDice =
        lesion::host::ScoreMasks((labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD), mask).dice;
    const double libraryDice = lesion::host::ScoreOutline(LibraryOutline(image, exampleRoi_), mask).dice;
    // Reads the first number of the method's row. For "| GrabCut | 0.912 |" the text from offset 7
    // + 4 starts at the blank before 0.912, which stod skips. A missing row gives -1, which no
    // Dice value comes near.
    const auto rowDice = [&](const std::string& method) {
        const std::size_t at = run.out.find("| " + method + " | ");
        return at == std::string::npos ? -1.0 : std::stod(run.out.substr(at + method.size() + 4));
    };
    // Half a unit of the third decimal, the most that rounding to three decimals can move the
    // printed value.
    EXPECT_NEAR(rowDice("lesion-contour"), libraryDice, 0.0005) << run.out;
    EXPECT_NEAR(rowDice("GrabCut"), grabCutDice, 0.0005) << run.out;
    // The column of cases where a method outlined nothing: GrabCut's own
    // foreground decides it; the library outlines the example.
    const auto rowNothingOutlined = [&](const std::string& method) {
        const std::size_t at = run.out.find("| " + method + " | ");
        if (at == std::string::npos) return std::string();
        std::istringstream cells(run.out.substr(at, run.out.find('\n', at) - at));
        std::string field;
        // The first getline takes the empty text before the leading bar and the second the
        // method's name, so the eighth is the sixth cell after the name. It keeps its blanks,
        // which is why the expected values are written with them.
        for (int k = 0; k < 8; ++k) std::getline(cells, field, '|');
        return field;
    };
    const bool grabCutEmpty =
        cv::countNonZero((labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD)) == 0;
    EXPECT_EQ(rowNothingOutlined("lesion-contour"), " 0 ") << run.out;
    EXPECT_EQ(rowNothingOutlined("GrabCut"), grabCutEmpty ? " 1 " : " 0 ") << run.out;

    const ToolRun unknown = Run({"evaluate", manifest.string(), "--method", "snakes"});
    // Status 2 stands for a malformed command line, unlike bad input, which gives 1.
    EXPECT_EQ(unknown.status, 2) << unknown.err;
}

// With a pixel spacing the measurements come in millimetres too, in the
// JSON and on the printed line.
TEST_F(CliTest, SegmentWithPixelSpacingGivesMillimetres) {
    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    const std::vector<cv::Point> outline = LibraryOutline(image, exampleRoi_);
    // The second case has different spacings along the two axes, so swapping them, or using one
    // for both, would change the figures. Equal spacings could not show that.
    const struct {
        const char* arg;
        lesion::host::PixelSpacing spacing;
    } cases[] = {{"0.1", {0.1, 0.1}}, {"0.08,0.125", {0.08, 0.125}}};
    for (const auto& c : cases) {
        const fs::path json = dir_ / "out.json";
        const ToolRun run = Run({"segment", exampleImage_, "--roi", RoiArg(exampleRoi_), "--pixel-spacing",
                                 c.arg, "--json", json.string()});
        ASSERT_EQ(run.status, 0) << c.arg << ": " << run.err;
        const lesion::host::Measurements m =
            lesion::host::MeasureOutline(outline, image.size(), c.spacing);
        // Must hold before m.mm is dereferenced for the expected line below.
        ASSERT_TRUE(m.mm.has_value());
        const auto doc = nlohmann::json::parse(ReadText(json));
        EXPECT_EQ(doc.at("measurements"), nlohmann::json::parse(lesion::host::MeasurementsToJson(m).dump()))
            << c.arg;
        // The descriptors of the same outline on the image, depth/width in
        // millimetres' proportion.
        const auto d = lesion::host::DescribeLesion(image, outline, m, c.spacing);
        EXPECT_EQ(doc.at("descriptors"), nlohmann::json::parse(lesion::host::DescriptorsToJson(d).dump())) << c.arg;
        // The ratio in pixels is scaled by the ratio of the spacings. With equal spacings the
        // factor is 1, so only the unequal pair tests this correction.
        EXPECT_DOUBLE_EQ(d->figures.depthWidthRatio, m.depth_width_ratio * c.spacing.y / c.spacing.x);
        char diameters[128];
        std::snprintf(diameters, sizeof diameters, "long axis %.1f px (%.1f mm), short axis %.1f px (%.1f mm)",
                      m.long_axis_px, m.mm->long_axis_mm, m.short_axis_px, m.mm->short_axis_mm);
        EXPECT_NE(run.out.find(diameters), std::string::npos) << run.out;
    }
}

// DICOM in, DICOM results out: the frame asked for and the document's
// spacing and review go into the report and the segmentation. The files
// (with the outline and mask they must hold, and the document) are left for
// the validators and the pydicom check of tests/host, which compare them.
TEST_F(CliTest, SegmentDicomWritesItsResultsOfTheFrameAndSpacing) {
    const std::string dicom = std::string(LESION_DICOM_CASES_DIR) + "/";
    // A folder outside dir_, so TearDown does not remove the results before the later checks read
    // them.
    const fs::path results = LESION_DICOM_RESULTS_DIR;
    fs::create_directories(results);
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> extra;
    } cases[] = {
        {"cli_anisotropic", dicom + "cal_unequal.dcm", {}},
        // The cine of the DICOM cases has no study or series UID, which
        // results need to be filed.
        {"cli_cine_frame2", std::string(LESION_RESULT_SOURCES_DIR) + "/cine_3frames.dcm", {"--frame", "2"}},
        {"cli_uncalibrated", dicom + "grey_mono2.dcm", {}},
        {"cli_user_spacing", dicom + "rgb_explicit_le.dcm", {"--pixel-spacing", "0.2,0.3"}},
        // A corrected outline: semi-automatic, the user an observer.
        {"cli_user_outline", std::string(LESION_RESULT_SOURCES_DIR) + "/calibrated.dcm",
         {"--outline", (dir_ / "edited.csv").string()}},
    };
    // The edited outline is made from the PNG example but used with the DICOM file of the last
    // case, so its points must fit inside that image as well.
    std::vector<cv::Point> edited = LibraryOutline(cv::imread(exampleImage_, cv::IMREAD_UNCHANGED), exampleRoi_);
    for (std::size_t i = 10; i < 30 && i < edited.size(); ++i) edited[i].y -= 6;
    std::ofstream csv(dir_ / "edited.csv");
    csv << "x,y\n";
    for (const cv::Point& p : edited) csv << p.x << "," << p.y << "\n";
    // The stream stays in scope until the end of the test, so it has to be closed here; otherwise
    // the tool could read a file whose last points are still in the buffer.
    csv.close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name starts the name of each of its files, so names must stay unique or one
        // case would overwrite another's results.
        const std::string stem = (results / c.name).string();
        std::vector<std::string> args = {"segment", c.file, "--roi", RoiArg(exampleRoi_),
                                         "--sr", stem + "_sr.dcm", "--seg", stem + "_seg.dcm",
                                         "--json", stem + ".json", "--csv", stem + "_outline.csv",
                                         "--mask", stem + "_mask.png"};
        // The extra arguments come last and hold complete option and value pairs, so they do not
        // split the pairs before them.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("sr: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("seg: "), std::string::npos) << run.out;
    }
}

// DICOM in: the frame asked for, the spacing the file's ultrasound region
// gives (or why not) in the document and on the line, millimetres exactly
// when it gives one, the user's spacing overriding it; a PNG says it has no
// calibration and has no "frame", and takes --frame 1, its one frame.
TEST_F(CliTest, SegmentDicomTakesItsFrameAndItsCalibration) {
    const std::string dicom = std::string(LESION_DICOM_CASES_DIR) + "/";
    // An empty mm means that no spacing may be reported; the loop then expects a null value with a
    // reason and no lengths in millimetres. The line text is matched on standard output for each
    // case.
    const struct {
        std::string file;
        std::vector<std::string> extra;
        const char* source;
        std::optional<std::pair<double, double>> mm;
        const char* line;  // on the printed line
    } cases[] = {
        {dicom + "rgb_jpeg_baseline.dcm", {}, "ultrasound_region", std::pair{0.1, 0.1},
         "spacing ultrasound_region 0.100 x 0.100 mm"},
        {dicom + "cine_3frames_rle.dcm", {"--frame", "2"}, "ultrasound_region", std::pair{0.2, 0.25},
         "spacing ultrasound_region 0.200 x 0.250 mm"},
        {dicom + "cal_two_regions.dcm", {}, "none", std::nullopt,
         "spacing none: the rectangle crosses two regions"},
        {dicom + "rgb_rle.dcm", {"--pixel-spacing", "0.2"}, "user", std::pair{0.2, 0.2},
         "spacing user 0.200 x 0.200 mm: given by the user, in place of the file's region calibration"},
        {exampleImage_, {}, "none", std::nullopt, "spacing none: the image format holds no calibration"},
        {exampleImage_, {"--frame", "1"}, "none", std::nullopt, "spacing none: the image format holds no calibration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path json = dir_ / "out.json";
        std::vector<std::string> args = {"segment", c.file, "--roi", RoiArg(exampleRoi_), "--json", json.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        const auto doc = nlohmann::json::parse(ReadText(json));
        // The length is checked first so that the subtraction cannot wrap round for a very short
        // name.
        const bool isDicom = c.file.size() > 4 && c.file.substr(c.file.size() - 4) == ".dcm";
        EXPECT_EQ(doc.contains("frame"), isDicom);
        if (isDicom) {
            // Frames count from 1, and 1 is also the frame taken when none is asked for.
            EXPECT_EQ(doc.at("frame"), c.extra.size() == 2 && c.extra[0] == "--frame" ? 2 : 1);
        }
        const auto& spacing = doc.at("pixel_spacing");
        EXPECT_EQ(spacing.at("source"), c.source);
        // Lengths in millimetres must be there exactly when a spacing is, so a file without
        // calibration cannot show invented sizes.
        EXPECT_EQ(doc.at("measurements").contains("long_axis_mm"), c.mm.has_value());
        if (c.mm) {
            EXPECT_DOUBLE_EQ(spacing.at("mm").at(0).get<double>(), c.mm->first);
            EXPECT_DOUBLE_EQ(spacing.at("mm").at(1).get<double>(), c.mm->second);
        } else {
            // The key stays in the document with a null value, so a reader can tell an unknown
            // spacing, with its reason, from a document that lacks the field.
            EXPECT_TRUE(spacing.at("mm").is_null());
            EXPECT_TRUE(spacing.at("reason").is_string());
        }
    }
    // A lossless file gives the PNG's outline, point for point.
    const fs::path fromPng = dir_ / "png.json", fromDicom = dir_ / "dicom.json";
    // The same rectangle is run on the PNG and on a JPEG-LS coded DICOM file. Equal points show
    // that decoding and any colour conversion gave pixels that lead to the same outline.
    ASSERT_EQ(Run({"segment", exampleImage_, "--roi", RoiArg(exampleRoi_), "--json", fromPng.string()}).status, 0);
    ASSERT_EQ(Run({"segment", dicom + "rgb_jpegls.dcm", "--roi", RoiArg(exampleRoi_), "--json", fromDicom.string()})
                  .status,
              0);
    EXPECT_EQ(JsonPoints(nlohmann::json::parse(ReadText(fromDicom))),
              JsonPoints(nlohmann::json::parse(ReadText(fromPng))));
}

// evaluate reads DICOM images named in a manifest (masks stay PNG): a
// lossless file scores as its PNG does, a damaged one is a bad row.
TEST_F(CliTest, EvaluateReadsDicomImages) {
    const std::string dicom = std::string(LESION_DICOM_CASES_DIR) + "/";
    const fs::path manifest = dir_ / "manifest.csv";
    std::ofstream(manifest) << "case,image,mask,roi_x,roi_y,roi_w,roi_h\n"
                            << "png," << exampleImage_ << "," << exampleMask_ << "," << RoiArg(exampleRoi_) << "\n"
                            << "dicom," << dicom << "rgb_rle.dcm," << exampleMask_ << "," << RoiArg(exampleRoi_) << "\n"
                            << "cut," << dicom << "truncated.dcm," << exampleMask_ << "," << RoiArg(exampleRoi_) << "\n";
    const fs::path table = dir_ / "results.csv";
    const ToolRun run = Run({"evaluate", manifest.string(), "--out", table.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::vector<std::string>> rows;
    // The header line is stored as well, under its first field, and does no harm because the
    // lookups go by case name.
    for (const auto& line : Lines(ReadText(table))) rows[Fields(line)[0]] = Fields(line);
    ASSERT_EQ(rows.count("dicom"), 1u) << ReadText(table);
    EXPECT_EQ(rows["dicom"][5], "ok");
    // Both rows come from one run with the same mask and rectangle, so equal text in the points
    // and Dice columns leaves the image format as the only difference.
    EXPECT_EQ(rows["dicom"][1], rows["png"][1]);  // points
    EXPECT_EQ(rows["dicom"][2], rows["png"][2]);  // Dice
    EXPECT_NE(rows["cut"][5], "ok");
}

// Reads the per-case table into rows of named fields.
std::vector<std::map<std::string, std::string>> ReadTable(const fs::path& path) {
    const auto lines = Lines(ReadText(path));
    std::vector<std::map<std::string, std::string>> rows;
    // A missing or empty table gives no rows, which the callers' row counts turn into a failure.
    if (lines.empty()) return rows;
    const auto header = Fields(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = Fields(lines[i]);
        // A row of the wrong width is reported but still read as far as it goes, so the checks
        // that follow can show which values are affected.
        EXPECT_EQ(f.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < f.size(); ++k) row[header[k]] = f[k];
        rows.push_back(row);
    }
    return rows;
}

// The number in the table row that starts with `prefix`, `column` cells
// after it (0: the first cell after the prefix).
double TableCell(const std::string& out, const std::string& prefix, int column) {
    const std::size_t at = out.find(prefix);
    // A value far outside the range of the figures compared here, so a missing row fails the
    // comparison and the message there shows the tool's output.
    if (at == std::string::npos) return -1e9;
    // Cuts the line off after the prefix, which has to end with a bar. For the row "| GrabCut |
    // all | 2 | 0.9 |" and the prefix "| GrabCut | all |", column 0 gives 2 and column 1 gives
    // 0.9. The first match in the output is used, and a cell without a number makes stod throw.
    std::istringstream cells(out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size()));
    std::string cell;
    for (int k = 0; k <= column; ++k) std::getline(cells, cell, '|');
    return std::stod(cell);
}

// evaluate measures our outline and the expert mask, groups the cases by
// class (the column, else the name's prefix) and gives the size agreement.
TEST_F(CliTest, EvaluateMeasuresBothOutlinesAndGroupsByClass) {
    const fs::path manifest = dir_ / "manifest.csv";
    // Moves the corner by 6 and 5 pixels and adds twice that to the size, so the rectangle grows
    // equally on both sides and keeps its centre.
    const cv::Rect wider(exampleRoi_.x - 6, exampleRoi_.y - 5, exampleRoi_.width + 12, exampleRoi_.height + 10);
    // The first row leaves its class empty, so benign has to come from the name benign_a. The
    // second has a class of its own and a name without an underscore.
    std::ofstream(manifest) << "case,class,image,mask,roi_x,roi_y,roi_w,roi_h\n"
                            << "benign_a,," << exampleImage_ << "," << exampleMask_ << "," << RoiArg(exampleRoi_) << "\n"
                            << "second,cyst," << exampleImage_ << "," << exampleMask_ << "," << RoiArg(wider) << "\n";
    const fs::path table = dir_ / "results.csv";
    const ToolRun run = Run({"evaluate", manifest.string(), "--out", table.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ReadTable(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("class"), "benign");
    EXPECT_EQ(rows[1].at("class"), "cyst");

    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    const cv::Mat mask = cv::imread(exampleMask_, cv::IMREAD_GRAYSCALE);
    // Mask pixels above 127 count as lesion, the same threshold as in the other tests that read
    // expert masks.
    const lesion::host::Measurements expert = lesion::host::MeasureMask(mask > 127);
    double longDifference = 0.0;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto ours = lesion::host::MeasureOutline(LibraryOutline(image, i == 0 ? exampleRoi_ : wider),
                                                          image.size());
        const auto& row = rows[i];
        EXPECT_EQ(std::stoi(row.at("area_px")), ours.area_px);
        // The tolerances are half a unit of the last decimal each column needs: 5e-4 for three
        // decimals, 5e-5 for four and 5e-3 for two.
        EXPECT_NEAR(std::stod(row.at("long_axis_px")), ours.long_axis_px, 5e-4);
        EXPECT_NEAR(std::stod(row.at("short_axis_px")), ours.short_axis_px, 5e-4);
        EXPECT_NEAR(std::stod(row.at("solidity")), ours.solidity, 5e-5);
        EXPECT_EQ(std::stoi(row.at("expert_area_px")), expert.area_px);
        EXPECT_NEAR(std::stod(row.at("expert_long_axis_px")), expert.long_axis_px, 5e-4);
        EXPECT_NEAR(std::stod(row.at("expert_short_axis_px")), expert.short_axis_px, 5e-4);
        EXPECT_NEAR(std::stod(row.at("expert_orientation_deg")), expert.orientation_deg, 5e-3);
        // Adds half of each case's difference, ours minus the expert's, which after two cases is
        // their mean. The sign matters: a bias taken the other way round would fail.
        longDifference += (ours.long_axis_px - expert.long_axis_px) / 2.0;
    }
    // One row per class and one for all; the bias over all is the mean
    // difference of the two cases.
    EXPECT_NEAR(TableCell(run.out, "| lesion-contour | all |", 5), longDifference, 0.051) << run.out;
    EXPECT_EQ(TableCell(run.out, "| lesion-contour | benign |", 0), 1) << run.out;
    EXPECT_EQ(TableCell(run.out, "| lesion-contour | cyst |", 0), 1) << run.out;
}

// evaluate describes our outline and the expert mask as the host layer does,
// per run, and tables their agreement and the benign/malignant separation
// per margin from those same values.
TEST_F(CliTest, EvaluateDescribesBothOutlinesAndTablesThem) {
    const fs::path table = dir_ / "results.csv";
    const ToolRun run = Run({"evaluate", (fs::path(LESION_EXAMPLES_DIR) / "manifest.csv").string(), "--margins",
                             "10,15", "--out", table.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ReadTable(table);
    // Two bundled cases at two margins give four rows.
    ASSERT_EQ(rows.size(), 4u);
    std::map<std::string, int> suspicious;  // per margin and class
    std::map<std::string, std::map<std::string, int>> agreeing;  // per margin and column
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("case") + " at " + row.at("margin_pct"));
        const fs::path image = fs::path(LESION_EXAMPLES_DIR) / (row.at("case") + ".png");
        const cv::Mat pixels = cv::imread(image.string(), cv::IMREAD_UNCHANGED);
        // The rectangle is read back from the table, since --margins derives it from the expert
        // mask and not from the manifest.
        const cv::Rect roi(std::stoi(row.at("roi_x")), std::stoi(row.at("roi_y")), std::stoi(row.at("roi_w")),
                           std::stoi(row.at("roi_h")));
        const std::vector<cv::Point> ours = LibraryOutline(pixels, roi);
        const std::vector<cv::Point> expert = lesion::host::LargestRegionOutline(
            cv::imread((fs::path(LESION_EXAMPLES_DIR) / (row.at("case") + "_mask.png")).string(), cv::IMREAD_GRAYSCALE) >
            127);
        // The same checks run for our outline and the expert's, whose columns have the same names
        // with expert_ in front.
        for (const auto& [prefix, outline] :
             {std::pair{std::string(), ours}, std::pair{std::string("expert_"), expert}}) {
            const auto d = lesion::host::DescribeLesion(
                pixels, outline, lesion::host::MeasureOutline(outline, pixels.size()), std::nullopt);
            ASSERT_TRUE(d.has_value());
            // DescriptorValues returns the values as the table prints them, each after a comma.
            // Comparing text checks the rounding and the order of the columns too.
            EXPECT_EQ(lesion::host::DescriptorValues(d),
                      "," + row.at(prefix + "orientation") + "," + row.at(prefix + "shape") + "," +
                          row.at(prefix + "lesion_margin") + "," + row.at(prefix + "smoothed_solidity") + "," +
                          row.at(prefix + "ellipse_axis_ratio") + "," + row.at(prefix + "edge_sharpness"));
            // The key joins margin and class, as in 10benign or 15malignant, so both margins keep
            // their own count for the comparison with the printed area.
            if (prefix.empty()) suspicious[row.at("margin_pct") + row.at("class")] = lesion::host::SuspiciousCount(*d);
        }
        for (const char* column : {"orientation", "shape", "lesion_margin"})
            agreeing[row.at("margin_pct")][column] += row.at(column) == row.at(std::string("expert_") + column);
    }
    // Per margin, each descriptor's table holds the two runs: the diagonal
    // the agreeing ones.
    for (const std::string margin : {"10", "15"}) {
        const std::size_t at = run.out.find("| " + margin + "% | oval |");
        ASSERT_NE(at, std::string::npos) << run.out;
        int total = 0;
        // Adds up the nine cells of the three by three table, ours in rows and the expert's in
        // columns. Each of the two cases falls in exactly one cell, whether the outlines agree or
        // not, so the sum must be 2.
        for (const int row : {0, 1, 2})
            for (const int column : {0, 1, 2}) {
                const char* value[] = {"oval", "round", "irregular"};
                total += static_cast<int>(TableCell(run.out, "| " + margin + "% | " + value[row] + " |", column));
            }
        EXPECT_EQ(total, 2) << margin;
        // One benign, one malignant: the count's ROC area is 1, 0.5 or 0.
        const double area = TableCell(run.out, "| " + margin + "% | suspicious count (0-3) |", 4);
        // With one case per class the area is decided by a single pair: counts of 2 and 0 give 1,
        // equal counts 0.5, and a higher count for the benign case 0.
        const int m = suspicious[margin + "malignant"], b = suspicious[margin + "benign"];
        EXPECT_EQ(area, m > b ? 1.0 : m == b ? 0.5 : 0.0) << run.out;
    }
    EXPECT_NE(run.out.find("| lesion_margin: ours \\ expert |"), std::string::npos) << run.out;
}

// evaluate reviews every outline as the host layer does, and its
// review table's ROC area is that of the scores in the per-case table.
TEST_F(CliTest, EvaluateReviewsEveryOutlineAndScoresTheReview) {
    const fs::path manifest = dir_ / "manifest.csv";
    const cv::Rect wider(exampleRoi_.x - 6, exampleRoi_.y - 5, exampleRoi_.width + 12, exampleRoi_.height + 10);
    const cv::Rect away(4, 4, 90, 60);  // tissue without the lesion: a failure
    const std::vector<cv::Rect> rects{exampleRoi_, wider, away};
    std::ofstream list(manifest);
    list << "case,image,mask,roi_x,roi_y,roi_w,roi_h\n";
    for (std::size_t i = 0; i < rects.size(); ++i)
        list << "c" << i << "," << exampleImage_ << "," << exampleMask_ << "," << RoiArg(rects[i]) << "\n";
    // Closed before the tool starts, since the stream lives on to the end of the test and could
    // hold back the last rows.
    list.close();
    const fs::path table = dir_ / "results.csv";
    const ToolRun run = Run({"evaluate", manifest.string(), "--out", table.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ReadTable(table);
    ASSERT_EQ(rows.size(), rects.size());

    const cv::Mat image = cv::imread(exampleImage_, cv::IMREAD_UNCHANGED);
    std::vector<double> successes, failures;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].at("case"));
        const auto outline = LibraryOutline(image, rects[i]);
        const auto review = lesion::host::ReviewOutline(image, rects[i], outline);
        EXPECT_NEAR(std::stod(rows[i].at("review_score")), review.score, 5e-7);
        EXPECT_EQ(rows[i].at("review_flag"), review.flag ? "1" : "0");
        // Goes through the host layer's own table of signals, which pairs each name with a member
        // of the signals. A signal added there is then looked for as a review_ column without a
        // change here.
        for (const lesion::host::ReviewSignalRow& signal : lesion::host::kReviewSignalTable)
            EXPECT_NEAR(std::stod(rows[i].at(std::string("review_") + signal.name)), review.signals.*signal.member,
                        5e-7);
        EXPECT_EQ(rows[i].at("review_reasons"), lesion::host::JoinedReasons(review, "; "));
        (std::stod(rows[i].at("dice")) < 0.7 ? failures : successes).push_back(review.score);
    }
    // A Dice below 0.7 counts as a failure, and the rectangle away from the lesion must be the
    // only one. The code below reads failures[0] and divides by the number of successes, which is
    // then 2.
    ASSERT_EQ(failures.size(), 1u);
    double wins = 0.0;
    // The area under the ROC curve for a single failure is the share of successes that score below
    // it, a tie counting half. If one of two successes scores lower and the other the same, it is
    // (1 + 0.5) / 2 = 0.75.
    for (const double s : successes) wins += s < failures[0] ? 1.0 : s == failures[0] ? 0.5 : 0.0;
    // | all | runs | failures | AUC | ...
    EXPECT_EQ(TableCell(run.out, "| all |", 1), 1) << run.out;
    EXPECT_NEAR(TableCell(run.out, "| all |", 2), wins / successes.size(), 5e-4) << run.out;
}

// --margins: each case once per margin, its rectangle the expert box widened
// and clipped, for the library and GrabCut; a case without an expert region
// has no rectangle and fails. Runs the bundled examples.
TEST_F(CliTest, EvaluateMarginsWidensTheExpertBox) {
    const fs::path examples(LESION_EXAMPLES_DIR);
    const fs::path manifest = dir_ / "manifest.csv";
    std::ifstream in(examples / "manifest.csv");
    std::ofstream out(manifest);
    std::string line;
    // The header is copied unchanged, so the rows written below have to keep its order of columns.
    std::getline(in, line);
    const auto header = Fields(line);
    out << line << "\n";
    std::vector<std::map<std::string, std::string>> examplesRows;
    while (std::getline(in, line)) {
        const auto f = Fields(line);
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size(); ++k) row[header[k]] = f[k];
        // The new manifest lies in dir_, so paths relative to the examples folder would no longer
        // lead to the files; they are made complete here.
        row["image"] = (examples / row["image"]).string();
        row["mask"] = (examples / row["mask"]).string();
        examplesRows.push_back(row);
        std::string written;
        for (const auto& name : header) written += (written.empty() ? "" : ",") + row[name];
        out << written << "\n";
    }
    ASSERT_FALSE(examplesRows.empty());
    const fs::path blank = dir_ / "blank_mask.png";
    const cv::Mat first = cv::imread(examplesRows[0]["image"], cv::IMREAD_UNCHANGED);
    // A mask of the right size with no pixel set. The case can then fail only because there is no
    // expert region to put a box around.
    ASSERT_TRUE(cv::imwrite(blank.string(), cv::Mat::zeros(first.size(), CV_8UC1)));
    std::map<std::string, std::string> blankRow = examplesRows[0];
    blankRow["case"] = "blank";
    blankRow["mask"] = blank.string();
    std::string written;
    for (const auto& name : header) written += (written.empty() ? "" : ",") + blankRow[name];
    out << written << "\n";
    // The tool reads the manifest next, and this stream would otherwise keep its last rows in the
    // buffer.
    out.close();

    const fs::path table = dir_ / "margins.csv";
    // The margins are given out of order and with 30 twice, to show that the tool sorts them and
    // runs each once.
    const ToolRun run = Run({"evaluate", manifest.string(), "--margins", "30,0,30", "--method", "grabcut",
                             "--jobs", "2", "--out", table.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t n = examplesRows.size();
    EXPECT_NE(run.out.find("margin 0%: " + std::to_string(n + 1) + " cases, 1 failed (1 bad input"),
              std::string::npos) << run.out;
    const auto rows = ReadTable(table);
    ASSERT_EQ(rows.size(), 2 * (n + 1));  // margins in increasing order, each once
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Each margin has a block of n + 1 rows in manifest order with the blank case last, so the
        // first block is 0% and i % (n + 1) finds the example again. With two examples, rows 0 to
        // 2 are 0% and rows 3 to 5 are 30%.
        const int margin = i < n + 1 ? 0 : 30;
        EXPECT_EQ(std::stoi(row.at("margin_pct")), margin);
        if (row.at("case") == "blank") {
            EXPECT_NE(row.at("status").find("empty"), std::string::npos) << row.at("status");
            EXPECT_TRUE(row.at("grabcut_dice").empty());
            continue;
        }
        const auto& example = examplesRows[i % (n + 1)];
        const cv::Mat image = cv::imread(example.at("image"), cv::IMREAD_UNCHANGED);
        const cv::Mat mask = cv::imread(example.at("mask"), cv::IMREAD_GRAYSCALE);
        std::vector<cv::Point> foreground;
        cv::findNonZero(mask > 127, foreground);
        const cv::Rect box = cv::boundingRect(foreground);
        // The margin is a share of the box's own width or height and is added on each side: a box
        // 80 pixels wide at 30% grows by 24 to the left and 24 to the right. lround takes halves
        // away from zero, and another rounding could shift the rectangle by a pixel.
        const int dx = static_cast<int>(std::lround(box.width * margin / 100.0));
        const int dy = static_cast<int>(std::lround(box.height * margin / 100.0));
        const int x0 = std::max(0, box.x - dx), y0 = std::max(0, box.y - dy);
        // br() lies one past the last column and row, so the limits are cols and rows and not one
        // less. Both corners are clipped before the size is taken: a box from x = 10 to 90 widened
        // by 24 runs from 0 to 114, not over 128 columns.
        const int x1 = std::min(image.cols, box.br().x + dx), y1 = std::min(image.rows, box.br().y + dy);
        const cv::Rect expected(x0, y0, x1 - x0, y1 - y0);
        const cv::Rect got(std::stoi(row.at("roi_x")), std::stoi(row.at("roi_y")), std::stoi(row.at("roi_w")),
                           std::stoi(row.at("roi_h")));
        EXPECT_EQ(got, expected) << row.at("case") << " at " << margin << "%";
        EXPECT_EQ(row.at("status"), "ok");
        EXPECT_NEAR(std::stod(row.at("dice")), lesion::host::ScoreOutline(LibraryOutline(image, expected), mask).dice,
                    1e-6);
        const double grabCutDice = std::stod(row.at("grabcut_dice"));
        // GrabCut is not run again here, so just the range of its score is checked; its value is
        // compared in the test of the side-by-side table.
        EXPECT_GE(grabCutDice, 0.0);
        EXPECT_LE(grabCutDice, 1.0);
    }
    for (const char* prefix : {"| 0% | lesion-contour | all |", "| 30% | lesion-contour | all |",
                               "| 0% | GrabCut | all |", "| 30% | GrabCut | all |"})
        EXPECT_EQ(TableCell(run.out, prefix, 0), static_cast<double>(n)) << prefix << "\n" << run.out;
}

}  // namespace

namespace {

// The folder's files, by name.
std::vector<std::string> FileNames(const fs::path& folder) {
    // Takes the folder's direct entries, folders included. The iterator gives them in no fixed
    // order, so they are sorted to compare with a written list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// --out and --sheet replace their files only once complete: a run stopped
// with Ctrl-C leaves yesterday's files as they were, and a finished run
// leaves no partial file behind.
TEST_F(CliTest, EvaluateInterruptedLeavesTheOldOutputsAsTheyWere) {
    // A folder that holds nothing but the two outputs, so a temporary file left beside them shows
    // up in the list of names. Run() writes its stream files to dir_, outside it.
    const fs::path outputs = dir_ / "outputs";
    fs::create_directories(outputs);
    const fs::path table = outputs / "table.csv", sheet = outputs / "sheet.png";
    // Plain text stands in for the earlier results: it is easy to compare, and a table or sheet
    // from the new run could not look like it.
    std::ofstream(table) << "yesterday's table\n";
    std::ofstream(sheet) << "yesterday's sheet\n";
    // Long enough to be stopped in the middle: the example 400 times.
    const fs::path manifest = dir_ / "long.csv";
    {
        std::ofstream m(manifest);
        m << "image,mask,roi_x,roi_y,roi_w,roi_h\n";
        for (int i = 0; i < 400; ++i)
            m << exampleImage_ << "," << exampleMask_ << "," << RoiArg(exampleRoi_) << "\n";
    }
    // These go straight to execv without a shell, so they are not quoted. They are built before
    // the fork and live in the child until the new program replaces it.
    const std::vector<std::string> args = {LESION_CONTOUR_TOOL, "evaluate", manifest.string(), "--jobs", "1",
                                           "--out", table.string(), "--sheet", sheet.string()};
    // Started by hand and not through Run(), so that the child's id is the tool's own: the signal
    // reaches the tool directly, and waitpid tells how the tool itself ended and not how a shell
    // did.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::vector<char*> argv;
        // execv takes pointers to non-const char but does not change the strings, so the cast is
        // harmless. The list has to end with a null pointer, added below.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The new program inherits the redirected streams, so its progress text stays out of the
        // test's output.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::usleep(1500 * 1000);  // past the start: the outputs are checked, the cases running
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The tool has to end by the signal itself. A run that finished within the 1.5 seconds, or one
    // that caught the signal and exited with a code, stops the test here, since the checks below
    // would then prove nothing about an interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was interrupted; status " << status;
    EXPECT_EQ(ReadText(table), "yesterday's table\n");
    EXPECT_EQ(ReadText(sheet), "yesterday's sheet\n");
    // The names in sorted order, as FileNames returns them; any other entry would be a partial
    // file left by the stopped run.
    EXPECT_EQ(FileNames(outputs), (std::vector<std::string>{"sheet.png", "table.csv"}));

    // Run to the end, the files are replaced and nothing else is left.
    const ToolRun done = Run({"evaluate", manifest.string(), "--limit", "2", "--out", table.string(), "--sheet",
                              sheet.string()});
    ASSERT_EQ(done.status, 0) << done.err;
    // A header and the two cases that --limit lets through, so yesterday's single line has really
    // been replaced.
    EXPECT_EQ(Lines(ReadText(table)).size(), 3u);
    EXPECT_FALSE(cv::imread(sheet.string()).empty());
    EXPECT_EQ(FileNames(outputs), (std::vector<std::string>{"sheet.png", "table.csv"}));

    // An output that cannot be written is refused before the run, the folder untouched.
    const ToolRun refused = Run({"evaluate", manifest.string(), "--out", outputs.string()});
    // The folder exists and could never be replaced by a table, so this counts as bad input,
    // status 1, and not as a malformed command line.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is a folder"), std::string::npos) << refused.err;
}
