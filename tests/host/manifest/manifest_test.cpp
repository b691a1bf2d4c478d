// The manifest reader on the CSV forms spreadsheets and the tools write.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_manifest.hpp"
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

namespace {

lesion::ArchiveManifest ReadArchive(const std::string& text) {
    const fs::path path = fs::temp_directory_path() / ("lesion-archive-manifest-" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path, std::ios::binary) << text;
    auto manifest = lesion::ReadArchiveManifest(path.string());
    fs::remove(path);
    return manifest;
}

// The batch's manifest: the columns in any order, the others kept in theirs,
// rows numbered as a spreadsheet numbers them, each bad row its problem.
TEST(ArchiveManifest, RowsKeepTheirOtherColumnsAndTheirProblems) {
    const auto m = ReadArchive(
        "note,roi_x,roi_y,roi_w,roi_h,frame,instance_uid,series_uid,study_uid,reader\n"
        "\"a, b\",1,2,3,4,,1.2.3,1.2,1,R1\n"
        "\n"
        "c,1,2,3,4,2,1.2.4,1.2,1,R2\n"
        "d,1,2,3,4,0,1.2.5,1.2,1,R3\n"
        "e,1,2,0,4,1,1.2.6,1.2,1,R4\n"
        "f,1,2,x,4,1,1.2.7,1.2,1,R5\n"
        "g,1,2,3,4,1,1.2.8\n");
    EXPECT_EQ(m.extraColumns, (std::vector<std::string>{"note", "reader"}));
    ASSERT_EQ(m.rows.size(), 6u);
    EXPECT_EQ(m.rows[0].row, 2);
    EXPECT_EQ(m.rows[0].frame, 1);
    EXPECT_EQ(m.rows[0].instanceUid, "1.2.3");
    EXPECT_EQ(m.rows[0].roi, cv::Rect(1, 2, 3, 4));
    EXPECT_EQ(m.rows[0].extra, (std::vector<std::string>{"a, b", "R1"}));
    EXPECT_TRUE(m.rows[0].problem.empty()) << m.rows[0].problem;
    EXPECT_EQ(m.rows[1].row, 4);
    EXPECT_EQ(m.rows[1].frame, 2);
    EXPECT_TRUE(m.rows[1].problem.empty()) << m.rows[1].problem;
    const char* problems[] = {"row 5: frame '0'", "row 6: the rectangle has no area", "row 7: roi_w 'x'",
                              "row 8 has 7 fields"};
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(m.rows[2 + i].problem.find(problems[i]), std::string::npos) << m.rows[2 + i].problem;
    EXPECT_THROW(ReadArchive("study_uid,series_uid,instance_uid,roi_x,roi_y,roi_w,roi_h\n"), lesion::ManifestError);
}

}  // namespace
