/*
 * Turns a CSV worklist of archive frames into rows the batch can run or report. OpenManifest
 * checks the file and yields the header, each required name is matched to a column index, and the
 * data records then come one by one through ReadCsvRecord and SplitCsvRecord. A fault of the whole
 * file throws ManifestError, while a fault in one record goes into that row's problem and reading
 * goes on.
 */
#include "archive_manifest.hpp"

#include <fstream>

#include "csv.hpp"
#include "manifest.hpp"

namespace lesion {

ArchiveManifest ReadArchiveManifest(const std::string& path) {
    std::vector<std::string> header;
    std::ifstream in = OpenManifest(path, header);
    std::string line;

    constexpr std::size_t kRequired = std::size(kArchiveManifestColumns);
    std::size_t column[kRequired];
    std::vector<bool> required(header.size(), false);
    std::string missing;
    // An index of header.size() marks a name not found. With a repeated name the last column wins,
    // and the earlier one stays unmarked in required, so it is kept as an extra column.
    for (std::size_t i = 0; i < kRequired; ++i) {
        column[i] = header.size();
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c] == kArchiveManifestColumns[i]) column[i] = c;
        if (column[i] == header.size())
            missing += (missing.empty() ? "" : ", ") + std::string(kArchiveManifestColumns[i]);
        else
            required[column[i]] = true;
    }
    if (!missing.empty())
        throw ManifestError("manifest " + path + " lacks the column(s) " + missing +
                            " (needs study_uid, series_uid, instance_uid, frame, roi_x, roi_y, roi_w, roi_h)");

    ArchiveManifest manifest;
    for (std::size_t c = 0; c < header.size(); ++c)
        if (!required[c]) manifest.extraColumns.push_back(header[c]);
    // Rows are counted as records: a quoted field may span lines.
    for (int row = 2; ReadCsvRecord(in, line); ++row) {
        const std::vector<std::string> f = SplitCsvRecord(line);
        // The loop still advances row here, so numbers after a blank record match the file.
        if (f.size() == 1 && f[0].empty()) continue;
        ArchiveRow r;
        r.row = row;
        const std::string where = "manifest row " + std::to_string(row);
        // Filled before the field count is checked, so extra lines up with extraColumns even for a
        // short row.
        for (std::size_t c = 0; c < header.size(); ++c)
            if (!required[c]) r.extra.push_back(c < f.size() ? f[c] : "");
        if (f.size() < header.size()) {
            r.problem = where + " has " + std::to_string(f.size()) + " fields, the header " +
                        std::to_string(header.size());
            manifest.rows.push_back(std::move(r));
            continue;
        }
        // From here f has at least as many fields as the header, so each column index is in range.
        r.studyUid = f[column[0]];
        r.seriesUid = f[column[1]];
        r.instanceUid = f[column[2]];
        const std::string& frame = f[column[3]];
        if (!frame.empty()) {
            const auto value = ParseCsvInt(frame);
            if (!value || *value < 1) r.problem = where + ": frame '" + frame.substr(0, 40) + "' is not a frame number from 1";
            r.frame = value.value_or(1);
        }
        int roi[4] = {};
        // Stops at the first fault, one from the frame included, so a later fault does not
        // overwrite its message.
        for (std::size_t i = 0; i < 4 && r.problem.empty(); ++i) {
            const auto value = ParseCsvInt(f[column[4 + i]]);
            if (!value)
                r.problem = where + ": " + kArchiveManifestColumns[4 + i] + " '" + f[column[4 + i]].substr(0, 40) +
                            "' is not an integer";
            else
                roi[i] = *value;
        }
        r.roi = cv::Rect(roi[0], roi[1], roi[2], roi[3]);
        if (r.problem.empty() && (r.roi.width <= 0 || r.roi.height <= 0))
            r.problem = where + ": the rectangle has no area (roi_w and roi_h must be positive)";
        manifest.rows.push_back(std::move(r));
    }
    return manifest;
}

}  // namespace lesion
