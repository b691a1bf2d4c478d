// The command-line tool's filled drawing of outlines, for the Python
// package's tests: reads outlines from standard input, one per line as
// "ROWS COLS N X1 Y1 ... XN YN", and writes each mask (ROWS x COLS bytes,
// 0 or 255, row after row) to standard output.
#include <cstdio>
#include <iostream>
#include <vector>

#include <opencv2/core.hpp>

#include "overlap_score.hpp"

int main() {
    int rows = 0, cols = 0, count = 0;
    while (std::cin >> rows >> cols >> count) {
        std::vector<cv::Point> outline(static_cast<std::size_t>(count));
        for (cv::Point& p : outline) std::cin >> p.x >> p.y;
        if (!std::cin || rows <= 0 || cols <= 0) {
            std::cerr << "fill_outline_reference: malformed outline\n";
            return 1;
        }
        const cv::Mat mask = lesion::host::FillOutline(outline, cv::Size(cols, rows));
        std::fwrite(mask.data, 1, mask.total(), stdout);
    }
    return std::cin.eof() ? 0 : 1;
}
