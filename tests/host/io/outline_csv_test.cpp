// An outline read back from CSV, as `segment --outline` and the viewer's
// editor requests read it: what --csv writes comes back point for point, and
// each fault is refused naming its line.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_error.hpp"
#include "outline_csv.hpp"

namespace {

using lesion::host::ReadOutlineCsv;

const cv::Size kImage(40, 30);

std::vector<cv::Point> Read(const std::string& text, cv::Size size = kImage) {
    std::istringstream in(text);
    return ReadOutlineCsv(in, size, "o.csv");
}

std::string Refusal(const std::string& text, cv::Size size = kImage) {
    try {
        Read(text, size);
    } catch (const lesion::host::InputError& e) {
        return e.what();
    }
    return "(read)";
}

TEST(OutlineCsv, WhatItWritesReadsBack) {
    const std::vector<cv::Point> points{{0, 0}, {39, 0}, {39, 29}, {0, 29}, {17, 12}};
    EXPECT_EQ(Read(lesion::host::OutlineCsv(points)), points);
    // Without the header, with CR LF, a byte-order mark, spaces and blank lines.
    EXPECT_EQ(Read("\xEF\xBB\xBFx , y\r\n1,2\r\n\r\n 3 ,\t4 \r\n5,6"), (std::vector<cv::Point>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(Read("1,2\n3,4\n5,6\n\n"), (std::vector<cv::Point>{{1, 2}, {3, 4}, {5, 6}}));
}

TEST(OutlineCsv, EachFaultIsRefusedWithItsLine) {
    std::string tooMany = "x,y\n";
    for (int i = 0; i <= 40 * 30; ++i) tooMany += "1,1\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"x,y\n1,2\n3;4\n5,6\n", "o.csv line 3: expected x,y (two integers), got \"3;4\""},
        {"1,2\n3,4.5\n5,6\n", "o.csv line 2: expected x,y"},
        {"1,2\n3,4,5\n5,6\n", "o.csv line 2: expected x,y"},
        {"1,2\n,4\n5,6\n", "o.csv line 2: expected x,y"},
        {"1,2\n0x3,4\n5,6\n", "o.csv line 2: expected x,y"},
        {"1,2\n3,+4\n5,6\n", "o.csv line 2: expected x,y"},
        {"1,2\n3,99999999999\n5,6\n", "o.csv line 2: expected x,y"},
        // A header later than the first line is a malformed point.
        {"1,2\nx,y\n5,6\n", "o.csv line 2: expected x,y"},
        {"1,2\n3," + std::string(70, '4') + "\n5,6\n", "o.csv line 2: expected x,y"},
        {"x,y\n1,2\n3,4\n", "o.csv: the outline has 2 points; it needs at least 3"},
        {"x,y\n", "o.csv: the outline has 0 points"},
        {"", "o.csv: the outline has 0 points"},
        // The image is 40 x 30: x 40 and y 30 are outside, as are negatives.
        {"1,2\n\n40,4\n5,6\n", "o.csv line 3: point (40, 4) lies outside the 40 x 30 image"},
        {"1,2\n3,30\n5,6\n", "o.csv line 2: point (3, 30) lies outside the 40 x 30 image"},
        {"-1,2\n3,4\n5,6\n", "o.csv line 1: point (-1, 2) lies outside"},
        {tooMany, "o.csv: the outline has 1201 points, more than the 40 x 30 image has pixels"},
    };
    for (const auto& c : cases) {
        const std::string message = Refusal(c.text);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.text.substr(0, 60) << " -> " << message;
    }
    // The last pixel of each side is inside.
    EXPECT_EQ(Read("39,29\n0,29\n39,0\n").size(), 3u);
}

}  // namespace
