/*
 * Opens CSV manifests and reads the evaluation corpus into cases. OpenManifest checks the file and
 * its header row and hands back the stream standing at the first data record. ReadManifest finds
 * its columns by name, so their order in the file is free, and then builds one case per record
 * that is not blank. A missing column throws, while a bad row is kept with the name and class
 * found for it.
 */
#include "manifest.hpp"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "csv.hpp"

namespace lesion {

namespace {

namespace fs = std::filesystem;

std::string Resolve(const fs::path& folder, const std::string& path) {
    const fs::path p(path);
    return (p.is_absolute() ? p : folder / p).lexically_normal().string();
}

}  // namespace

std::ifstream OpenManifest(const std::string& path, std::vector<std::string>& header) {
    std::error_code ec;
    // With the error code passed in, a failing lookup returns false instead of throwing a
    // filesystem error, so the caller sees ManifestError.
    if (!fs::is_regular_file(path, ec))
        throw ManifestError("manifest " + path + " does not exist or is not a file");
    std::ifstream in(path);
    if (!in) throw ManifestError("cannot open manifest " + path);
    std::string line;
    if (!ReadCsvRecord(in, line) || SplitCsvRecord(line) == std::vector<std::string>{""})
        throw ManifestError("manifest " + path + " is empty: it needs a header row");
    header = SplitCsvRecord(line);
    return in;
}

std::vector<ManifestCase> ReadManifest(const std::string& path) {
    std::vector<std::string> header;
    std::ifstream in = OpenManifest(path, header);
    std::string line;
    // The first column of a given name wins when the header repeats it.
    auto find = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        return std::nullopt;
    };
    const char* required[] = {"image", "mask", "roi_x", "roi_y", "roi_w", "roi_h"};
    std::size_t column[6] = {};
    std::string missing;
    for (int i = 0; i < 6; ++i) {
        if (const auto c = find(required[i]))
            column[i] = *c;
        else
            missing += (missing.empty() ? "" : ", ") + std::string(required[i]);
    }
    if (!missing.empty())
        throw ManifestError("manifest " + path + " lacks the column(s) " + missing +
                         " (needs image, mask, roi_x, roi_y, roi_w, roi_h)");
    const std::optional<std::size_t> caseColumn = find("case");
    const std::optional<std::size_t> classColumn = find("class");

    const fs::path folder = fs::path(path).parent_path();
    std::vector<ManifestCase> cases;
    // Rows are counted as records: a quoted field may span lines.
    for (std::size_t row = 2; ReadCsvRecord(in, line); ++row) {
        const std::vector<std::string> f = SplitCsvRecord(line);
        if (f.size() == 1 && f[0].empty()) continue;
        ManifestCase c;
        // Name and class are settled before the field count is checked, so a short row can still
        // be reported by name; hence the separate bounds test on each index. Without case and
        // class columns, scans/benign_12.png gives the name benign_12 and the class benign.
        c.name = "row " + std::to_string(row);
        if (caseColumn && *caseColumn < f.size() && !f[*caseColumn].empty())
            c.name = f[*caseColumn];
        else if (column[0] < f.size() && !f[column[0]].empty())
            c.name = fs::path(f[column[0]]).stem().string();
        if (classColumn && *classColumn < f.size() && !f[*classColumn].empty())
            c.caseClass = f[*classColumn];
        else if (const std::size_t underscore = c.name.find('_'); underscore != std::string::npos)
            c.caseClass = c.name.substr(0, underscore);
        if (f.size() < header.size()) {
            c.problem = "manifest row " + std::to_string(row) + " has " + std::to_string(f.size()) +
                        " fields, the header " + std::to_string(header.size());
            cases.push_back(c);
            continue;
        }
        // A file name ends at a NUL: the rest of the field would be ignored.
        for (const int i : {0, 1})
            if (c.problem.empty() && f[column[i]].find('\0') != std::string::npos)
                c.problem = "manifest row " + std::to_string(row) + ": the " + (i == 0 ? "image" : "mask") +
                            " path holds a NUL byte";
        // Leaves before the paths are resolved, so imagePath and maskPath stay empty in such a
        // case.
        if (!c.problem.empty()) {
            cases.push_back(c);
            continue;
        }
        c.imagePath = Resolve(folder, f[column[0]]);
        c.maskPath = Resolve(folder, f[column[1]]);
        int roi[4] = {};
        // The first value that is not an integer ends the loop, and the sides not yet read stay 0
        // in the rectangle.
        for (int i = 0; i < 4; ++i) {
            const auto value = ParseCsvInt(f[column[2 + i]]);
            if (!value) {
                c.problem = "manifest row " + std::to_string(row) + ": " + required[2 + i] + " '" +
                            f[column[2 + i]] + "' is not an integer";
                break;
            }
            roi[i] = *value;
        }
        c.roi = cv::Rect(roi[0], roi[1], roi[2], roi[3]);
        cases.push_back(c);
    }
    return cases;
}

}  // namespace lesion
