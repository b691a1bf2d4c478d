// The working size of every rectangle in working_size_cases.csv, the table
// that the Python package's tests read as well, and whether the work limit
// and the minimum rows take it.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/method_constants.hpp"
#include "pipeline/pipeline.hpp"

namespace {

struct SizeCase {
    int width, height;
    bool hasWorkingSize;  // false where the table says "-"
    cv::Size working;
    bool taken;
    std::string line;  // as written, for the failure message
};

std::vector<SizeCase> ReadCases() {
    std::ifstream in(LESION_WORKING_SIZE_CASES);
    std::vector<SizeCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("width,", 0) == 0) continue;
        std::stringstream fields(line);
        std::string width, height, workingWidth, workingHeight, taken;
        std::getline(fields, width, ',');
        std::getline(fields, height, ',');
        std::getline(fields, workingWidth, ',');
        std::getline(fields, workingHeight, ',');
        std::getline(fields, taken, ',');
        SizeCase c{std::stoi(width), std::stoi(height), workingWidth != "-", {}, taken == "1", line};
        if (c.hasWorkingSize) c.working = cv::Size(std::stoi(workingWidth), std::stoi(workingHeight));
        cases.push_back(c);
    }
    return cases;
}

TEST(WorkingSize, EveryCaseOfTheTable) {
    const std::vector<SizeCase> cases = ReadCases();
    ASSERT_FALSE(cases.empty()) << "no cases in " << LESION_WORKING_SIZE_CASES;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.hasWorkingSize) {
            EXPECT_THROW(lesion::WorkingSize(c.width, c.height), cv::Exception);
            EXPECT_FALSE(c.taken);
            continue;
        }
        const cv::Size working = lesion::WorkingSize(c.width, c.height);
        EXPECT_EQ(working, c.working);
        const bool taken = working.height >= lesion::kMinWorkingRows &&
                           static_cast<long long>(working.area()) <= lesion::kMaxWorkingPixels;
        EXPECT_EQ(taken, c.taken);
    }
}

}  // namespace
