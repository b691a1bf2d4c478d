#include "outline_csv.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "given_outline.hpp"
#include "input_error.hpp"

namespace lesion::host {

namespace {

// A point's line is short; a longer one is no point, and is not read whole.
constexpr std::size_t kMaxLineBytes = 64;

// The next line without its end (LF or CR LF), at most kMaxLineBytes + 1
// bytes of it kept; false at the end of the input.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return false;
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.get())
        if (line.size() <= kMaxLineBytes) line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A decimal integer of 32 bits: digits with an optional minus sign only.
std::optional<int> Integer(const std::string& text) {
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits || text.size() - digits > 10) return std::nullopt;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<cv::Point> Point(const std::string& line) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto x = Integer(Trimmed(line.substr(0, comma))), y = Integer(Trimmed(line.substr(comma + 1)));
    if (!x || !y) return std::nullopt;
    return cv::Point(*x, *y);
}

bool IsHeader(const std::string& text) {
    const auto comma = text.find(',');
    return comma != std::string::npos && Trimmed(text.substr(0, comma)) == "x" &&
           Trimmed(text.substr(comma + 1)) == "y";
}

std::string Shown(const std::string& line) {
    std::string shown = line.size() > 40 ? line.substr(0, 40) + "..." : line;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "\"" + shown + "\"";
}

}  // namespace

std::string OutlineCsv(const std::vector<cv::Point>& points) {
    std::string text = "x,y\n";
    for (const cv::Point& p : points) text += std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
    return text;
}

std::vector<cv::Point> ReadOutlineCsv(std::istream& in, cv::Size imageSize, const std::string& name) {
    std::vector<cv::Point> points;
    std::vector<std::size_t> lineOf;  // the line number of each point
    const auto maxPoints = static_cast<std::size_t>(imageSize.area());
    bool first = true;  // the first line that is not blank, which may be the header
    std::string line;
    for (std::size_t number = 1; ReadLine(in, line); ++number) {
        // A byte-order mark, as spreadsheets write one.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string text = Trimmed(line);
        if (text.empty()) continue;
        const bool header = first && IsHeader(text);
        first = false;
        if (header) continue;
        const std::optional<cv::Point> p = line.size() > kMaxLineBytes ? std::nullopt : Point(text);
        if (!p)
            throw InputError(name + " line " + std::to_string(number) + ": expected x,y (two integers), got " +
                             Shown(line));
        points.push_back(*p);
        lineOf.push_back(number);
        // More would be refused anyway: stop reading.
        if (points.size() > maxPoints) break;
    }
    if (const std::optional<OutlineProblem> problem = GivenOutlineProblem(points, imageSize)) {
        if (problem->point)
            throw InputError(name + " line " + std::to_string(lineOf[*problem->point]) + ": " + problem->message);
        throw InputError(name + ": " + problem->message);
    }
    return points;
}

std::vector<cv::Point> ReadOutlineCsvFile(const std::string& path, cv::Size imageSize) {
    // A FIFO or a device would be read without end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw InputError("outline " + path + " does not exist or is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError("cannot open outline " + path);
    return ReadOutlineCsv(in, imageSize, path);
}

}  // namespace lesion::host
