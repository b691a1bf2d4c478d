// The manifest reader on the CSV forms spreadsheets and the tools write.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<lesion::ManifestCase> Read(const std::string& text) {
    const fs::path path = fs::temp_directory_path() / ("lesion-manifest-" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path, std::ios::binary) << text;
    auto cases = lesion::ReadManifest(path.string());
    fs::remove(path);
    return cases;
}

// A quoted field may hold a line break (CRLF files too): one record, not two
// broken rows; rows are numbered as records.
TEST(Manifest, QuotedFieldsMaySpanLines) {
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        const auto cases = Read("case,image,mask,roi_x,roi_y,roi_w,roi_h" + eol +
                                "\"two" + eol + "lines, \"\"quoted\"\"\",/a.png,/a_mask.png,1,2,3,4" + eol +
                                "next,/b.png,/b_mask.png,x,2,3,4" + eol);
        ASSERT_EQ(cases.size(), 2u);
        EXPECT_EQ(cases[0].name, "two\nlines, \"quoted\"");
        // Absolute, so taken as it stands (on Windows with the drive put in front).
        EXPECT_EQ(fs::path(cases[0].imagePath).filename(), "a.png");
        EXPECT_TRUE(fs::path(cases[0].imagePath).is_absolute()) << cases[0].imagePath;
        EXPECT_EQ(cases[0].roi, cv::Rect(1, 2, 3, 4));
        EXPECT_TRUE(cases[0].problem.empty()) << cases[0].problem;
        EXPECT_NE(cases[1].problem.find("manifest row 3: roi_x"), std::string::npos) << cases[1].problem;
    }
}

// A path that holds a NUL would open the file named by its part before the
// NUL: the row is refused instead.
TEST(Manifest, PathWithANulIsAProblem) {
    const std::string nul(1, '\0');
    const auto cases = Read("image,mask,roi_x,roi_y,roi_w,roi_h\n/a.png" + nul + ".txt,/m.png,1,2,3,4\n/a.png,/m" +
                            nul + ".png,1,2,3,4\n/a.png,/m.png,1,2,3,4\n");
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_NE(cases[0].problem.find("image path"), std::string::npos) << cases[0].problem;
    EXPECT_NE(cases[1].problem.find("mask path"), std::string::npos) << cases[1].problem;
    EXPECT_TRUE(cases[2].problem.empty()) << cases[2].problem;
}

}  // namespace
