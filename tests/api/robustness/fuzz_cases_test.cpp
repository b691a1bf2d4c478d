// Replays the fuzzer's seeds (small crops of real cases) and every input the
// fuzzer ever found to break the contract, through the shared library, with
// the harness's own checks: result 0 or 1..roi.width * roi.height, every
// point inside the rectangle, nothing written past the count or on 0, the
// host's pixels unchanged.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_input.hpp"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name) != "README.md")
                files.push_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ReplayAll(const std::string& dir) {
    for (const std::string& path : FilesIn(dir)) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
        const auto call = lesion::fuzz::DecodeCall(data.data(), data.size());
        EXPECT_EQ(lesion::fuzz::RunAndCheck(call), "") << path;
    }
}

TEST(FuzzCases, SeedsKeepTheContract) {
    ASSERT_FALSE(FilesIn(LESION_FUZZ_SEEDS_DIR).empty());
    ReplayAll(LESION_FUZZ_SEEDS_DIR);
}

TEST(FuzzCases, FoundCrashInputsKeepTheContract) {
    ASSERT_FALSE(FilesIn(LESION_FUZZ_CASES_DIR).empty()) << "no inputs in " LESION_FUZZ_CASES_DIR;
    ReplayAll(LESION_FUZZ_CASES_DIR);
}

}  // namespace
