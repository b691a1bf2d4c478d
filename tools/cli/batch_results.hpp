// The batch's results table: one line per manifest row, appended as each
// row finishes, so that a killed run leaves every finished row and a rerun
// knows them.
//
//   row, study_uid, series_uid, instance_uid, frame, roi_x, roi_y, roi_w,
//   roi_h, the manifest's other columns, status (outlined, stored, failed),
//   error, points, the measurements (pixels, and millimetres when the image
//   has a spacing), spacing_source, review_score, review_flag,
//   review_reasons, sr_uid, seg_uid, ms, outline ("x y;x y;...")
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_manifest.hpp"
#include "outline_document.hpp"

namespace lesion::cli {

struct BatchRowOutcome {
    enum class Status { kOutlined, kStored, kFailed };
    Status status = Status::kFailed;
    std::string error;  // one line, when failed
    bool archiveUnreachable = false;  // failed because the archive did not answer at all
    std::optional<host::OutlineDocument> document;
    std::string srUid, segUid;  // the stored results' SOP Instance UIDs
    double milliseconds = 0;
};

std::string BatchResultsHeader(const std::vector<std::string>& extraColumns);
std::string BatchResultsLine(const ArchiveRow& row, const BatchRowOutcome& outcome);

// What identifies a manifest row in the table: its number, UIDs, frame and
// rectangle as written there.
std::string BatchRowKey(const ArchiveRow& row);

// The results table, opened for appending. A table left by an earlier run
// of the same manifest keeps the lines of its done rows (stored; or
// outlined, when nothing is to be stored) and loses those of its failed
// rows, which run again, and a line a kill cut short. A second batch
// writing the same table would lose rows of both: PATH.lock, held for the
// table's life, refuses it. Throws std::runtime_error when the table cannot
// be written, is in use, or was written for a manifest of other columns.
class BatchResultsTable {
public:
    BatchResultsTable(const std::string& path, const std::string& header, bool store);
    ~BatchResultsTable();
    BatchResultsTable(const BatchResultsTable&) = delete;
    BatchResultsTable& operator=(const BatchResultsTable&) = delete;

    // The keys of the rows an earlier run finished.
    const std::set<std::string>& done() const { return done_; }
    // Appends one line and flushes it; from any thread.
    void Append(const std::string& line);

private:
    // Released (and its file removed) however the table ends, a throwing
    // constructor included.
    struct HeldLock {
        std::string path;
        int fd = -1;
        ~HeldLock();
    } lock_;
    std::FILE* file_ = nullptr;
    std::set<std::string> done_;
    std::mutex mutex_;
};

}  // namespace lesion::cli
