/*
 * Takes a batch from manifest to exit code. RunBatch picks the shard's rows, opens the results
 * table, drops the rows that table already holds as done, and shares out the rest among worker
 * threads through one atomic index. Each worker hands a row to RunBatchRow, appends the outcome to
 * the table and only then reports it to the progress display. The summary reads the counts and
 * times after the workers are joined.
 */
#include "batch_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "archive_manifest.hpp"
#include "batch_progress.hpp"
#include "batch_results.hpp"
#include "batch_row.hpp"
#include "dicom_result_identity.hpp"
#include "dicomweb_client.hpp"

namespace lesion::cli {

namespace {

// "fetch 12.3 ms, outline and review 30.1 ms, ..." per row run.
std::string TimesText(const BatchTimes& t, std::size_t rows, bool store) {
    // The times are sums in microseconds over the rows, so a fetch total of 24600 over 2 rows
    // prints as 12.3 ms. With no rows the divisor is 1, which avoids dividing by zero.
    const double n = rows ? static_cast<double>(rows) : 1.0;
    char text[240];
    int used = std::snprintf(text, sizeof text, "per row: fetch and decode %.1f ms, outline and review %.1f ms",
                             t.fetch / 1000.0 / n, t.outline / 1000.0 / n);
    if (store)
        std::snprintf(text + used, sizeof text - used, ", DICOM results %.1f ms, store %.1f ms", t.results / 1000.0 / n,
                      t.store / 1000.0 / n);
    return text;
}

}  // namespace

int RunBatch(const BatchOptions& o) {
    const ArchiveManifest manifest = ReadArchiveManifest(o.manifest);
    const std::string outPath =
        o.outPath.empty() ? std::filesystem::path(o.manifest).stem().string() + "_results.csv" : o.outPath;
    // Holds pointers into manifest.rows, so the manifest must stay alive and unchanged until the
    // workers are joined.
    std::vector<const ArchiveRow*> shard;
    // For shard 2/3 this takes the rows at places 1, 4, 7 and so on, where i % 3 is 1.
    for (std::size_t i = 0; i < manifest.rows.size(); ++i)
        if (static_cast<int>(i % o.shard.count) == o.shard.index - 1) shard.push_back(&manifest.rows[i]);

    if (o.store) host::CheckDicomResultIdentity(o.identity);  // refused once, not on every row
    const host::DicomWebSettings settings = DicomWebSettingsOf(o.dicomweb);
    host::DicomWebClient{settings};  // a wrong address is refused before the table is touched
    BatchResultsTable table(outPath, BatchResultsHeader(manifest.extraColumns), o.store);
    std::vector<const ArchiveRow*> todo;
    for (const ArchiveRow* row : shard)
        if (!table.done().count(BatchRowKey(*row))) todo.push_back(row);
    const std::size_t skipped = shard.size() - todo.size();
    std::fprintf(stderr, "batch: %zu rows%s, %zu already done in %s, %zu to run\n", shard.size(),
                 o.shard.count > 1 ? (" in shard " + std::to_string(o.shard.index) + "/" +
                                      std::to_string(o.shard.count)).c_str()
                                   : "",
                 skipped, outPath.c_str(), todo.size());

    BatchProgress progress(todo.size(), ::isatty(STDERR_FILENO) == 1);
    BatchTimes times;
    std::atomic<std::size_t> next{0};
    std::atomic<int> unreachableInARow{0};
    std::atomic<bool> gaveUp{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        try {
            // Each worker has its own client. It is made inside the try because an exception
            // leaving a thread would end the whole process.
            host::DicomWebClient client(settings);
            for (std::size_t i; (i = next++) < todo.size();) {
                const BatchRowOutcome outcome = RunBatchRow(client, *todo[i], o, times);
                table.Append(BatchResultsLine(*todo[i], outcome));
                const bool failed = outcome.status == BatchRowOutcome::Status::kFailed;
                progress.RowDone(failed, failed ? "row " + std::to_string(todo[i]->row) + " failed: " + outcome.error
                                                : std::string());
                // The count is shared by the workers, and any other outcome sets it back to 0: 19
                // unreachable rows followed by a stored one start it afresh.
                if (!outcome.archiveUnreachable)
                    unreachableInARow = 0;
                else if (++unreachableInARow >= kUnreachableRows && !gaveUp.exchange(true))
                    next = todo.size();
            }
        } catch (...) {
            // The table cannot be written: every worker stops.
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!error) error = std::current_exception();
            next = todo.size();
        }
    };
    std::vector<std::thread> workers;
    // No more threads than rows: 8 jobs for 3 rows start 3. With nothing to do, one thread starts
    // and ends at once.
    const std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(o.jobs), std::max<std::size_t>(1, todo.size()));
    for (std::size_t k = 0; k < jobs; ++k) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
    progress.Finish();
    // Rethrown after Finish, so that on a terminal the bar's line is ended before the error is
    // printed.
    if (error) std::rethrow_exception(error);

    const double seconds = progress.seconds();
    const std::size_t ran = progress.done(), failed = progress.failed();
    if (gaveUp)
        std::fprintf(stderr,
                     "batch: stopped: %d rows in a row could not reach the archive; %zu rows left for a rerun\n",
                     kUnreachableRows, todo.size() - ran);
    std::printf("batch: %zu rows run, %zu %s, %zu failed, %zu done before; %.1f s on %zu worker%s, %.1f rows/min; %s\n",
                ran, ran - failed, o.store ? "stored" : "outlined", failed, skipped, seconds, jobs,
                jobs == 1 ? "" : "s", seconds > 0 ? ran * 60.0 / seconds : 0.0,
                TimesText(times, ran, o.store).c_str());
    std::printf("results: %s\n", std::filesystem::absolute(outPath).lexically_normal().c_str());
    return failed || gaveUp ? 1 : 0;
}

}  // namespace lesion::cli
