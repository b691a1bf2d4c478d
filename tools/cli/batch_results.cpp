/*
 * Turns row outcomes into CSV lines and keeps the table that lets a batch resume. The constructor
 * takes the lock, copies the header and the lines still valid into a temporary file, renames it
 * over the table and opens that for appending. The keys of the copied lines go into done_, which
 * RunBatch compares with BatchRowKey to skip rows. BatchResultsHeader and BatchResultsLine must
 * list the same columns in the same order.
 */
#include "batch_results.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "csv.hpp"
#include "measurement_fields.hpp"

namespace lesion::cli {

namespace {

// KeyOf reads this many leading fields both from a manifest row and from a table line, so the key
// columns must stay first in the table.
constexpr std::size_t kKeyFields = 9;  // row .. roi_h

const char* StatusName(BatchRowOutcome::Status s) {
    switch (s) {
        case BatchRowOutcome::Status::kOutlined: return "outlined";
        case BatchRowOutcome::Status::kStored: return "stored";
        case BatchRowOutcome::Status::kFailed: break;
    }
    return "failed";
}

std::string Fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string KeyOf(const std::vector<std::string>& fields) {
    std::string key;
    for (std::size_t i = 0; i < kKeyFields && i < fields.size(); ++i) key += fields[i] + '\n';
    return key;
}

// Reads errno, so call it straight after the failing operation.
[[noreturn]] void CannotWrite(const std::string& path) {
    throw std::runtime_error("cannot write the results table " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string BatchResultsHeader(const std::vector<std::string>& extraColumns) {
    std::string header = "row";
    for (const char* column : kArchiveManifestColumns) header += std::string(",") + column;
    for (const std::string& column : extraColumns) header += "," + CsvField(column);
    // The measurement columns bring their own leading comma. BatchResultsLine passes the same
    // kIncluded, which keeps names and values aligned.
    header += ",status,error,points" + host::MeasurementColumns("", host::MillimetreColumns::kIncluded) +
              ",spacing_source,review_score,review_flag,review_reasons,sr_uid,seg_uid,ms,outline";
    return header;
}

std::string BatchRowKey(const ArchiveRow& r) {
    return KeyOf({std::to_string(r.row), r.studyUid, r.seriesUid, r.instanceUid, std::to_string(r.frame),
                  std::to_string(r.roi.x), std::to_string(r.roi.y), std::to_string(r.roi.width),
                  std::to_string(r.roi.height)});
}

std::string BatchResultsLine(const ArchiveRow& r, const BatchRowOutcome& o) {
    std::string line = std::to_string(r.row) + "," + CsvField(r.studyUid) + "," + CsvField(r.seriesUid) + "," +
                       CsvField(r.instanceUid) + "," + std::to_string(r.frame) + "," + std::to_string(r.roi.x) + "," +
                       std::to_string(r.roi.y) + "," + std::to_string(r.roi.width) + "," +
                       std::to_string(r.roi.height);
    for (const std::string& value : r.extra) line += "," + CsvField(value);
    line += std::string(",") + StatusName(o.status) + "," + CsvField(o.error);
    const host::OutlineDocument* d = o.document ? &*o.document : nullptr;
    line += "," + (d ? std::to_string(d->points.size()) : std::string());
    line += host::MeasurementValues(d ? &d->measurements : nullptr, host::MillimetreColumns::kIncluded);
    line += "," + (d ? std::string(host::SpacingSourceName(d->spacing.source)) : std::string());
    // Both branches add three commas, so a row without a review still has its three fields, left
    // empty.
    if (d && d->review)
        line += "," + Fixed(d->review->score, 6) + "," + (d->review->flag ? "1" : "0") + "," +
                CsvField(host::JoinedReasons(*d->review, "; "));
    else
        line += ",,,";
    line += "," + o.srUid + "," + o.segUid + "," + Fixed(o.milliseconds, 1) + ",";
    // Two points are written as "10 20;11 20". Without commas, the field needs no quoting.
    if (d)
        for (std::size_t i = 0; i < d->points.size(); ++i)
            line += (i ? ";" : "") + std::to_string(d->points[i].x) + " " + std::to_string(d->points[i].y);
    return line + "\n";
}

BatchResultsTable::BatchResultsTable(const std::string& path, const std::string& header, bool store) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string lockPath = path + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) CannotWrite(lockPath);
    // Does not wait: a lock held elsewhere fails at once. It is taken before the temporary file is
    // opened, so two batches never write that file together.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw std::runtime_error("the results table " + path + " is being written by another batch (" + lockPath +
                                 " is held): give each worker its own --out");
    }
    // Filled in only once the lock is ours; until then fd stays -1 and HeldLock's destructor
    // leaves the other batch's lock file alone.
    lock_.path = lockPath;
    lock_.fd = fd;
    const std::string temporary = path + ".part";
    {
        // Truncates what a killed run may have left here. The earlier table stays untouched until
        // the rename, so a failure while copying loses none of its lines.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) CannotWrite(temporary);
        out << header << "\n";
        std::ifstream earlier(path, std::ios::binary);
        std::string record;
        if (earlier && ReadCsvRecord(earlier, record)) {
            if (record != header)
                throw std::runtime_error("the results table " + path +
                                         " was written for a manifest of other columns: give another --out");
            // A line a kill cut short has no line end (ReadCsvRecord gives
            // it all the same, at the end of the file) or too few fields.
            const std::vector<std::string> columns = SplitCsvRecord(header);
            // The manifest's extra columns come before status, so its place is looked up; without
            // them it is 9.
            std::size_t statusAt = 0;
            while (columns[statusAt] != "status") ++statusAt;
            while (ReadCsvRecord(earlier, record)) {
                if (earlier.eof()) break;
                const std::vector<std::string> f = SplitCsvRecord(record);
                if (f.size() != columns.size()) continue;
                const std::string& s = f[statusAt];
                // With --store, a row that was only outlined is not done and runs again. Without
                // it, both outlined and stored rows count as done.
                if (s == "stored" || (s == "outlined" && !store)) {
                    done_.insert(KeyOf(f));
                    out << record << "\n";
                }
            }
        }
        out.flush();
        if (!out) CannotWrite(temporary);
    }
    fs::rename(temporary, path, ec);
    if (ec) throw std::runtime_error("cannot write the results table " + path + ": " + ec.message());
    // Opened after the rename; a handle opened earlier would go on writing to the replaced file.
    file_ = std::fopen(path.c_str(), "ab");
    if (file_ == nullptr) CannotWrite(path);
}

BatchResultsTable::~BatchResultsTable() {
    // lock_ is destroyed after this body, so the table is closed while the lock is still held.
    if (file_) std::fclose(file_);
}

BatchResultsTable::HeldLock::~HeldLock() {
    if (fd < 0) return;
    ::unlink(path.c_str());
    ::close(fd);
}

void BatchResultsTable::Append(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex keeps lines from mixing, and the flush hands each one to the system, so killing
    // the process later does not lose it.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
        throw std::runtime_error(std::string("cannot append to the results table: ") + std::strerror(errno));
}

}  // namespace lesion::cli
