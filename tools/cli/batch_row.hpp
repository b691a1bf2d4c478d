// One row of a batch: the archive's instance fetched and decoded, outlined
// in the row's rectangle, measured and reviewed, and (with --store) its
// DICOM results stored in the archive. Whatever fails is the row's outcome,
// never the run's.
#pragma once

#include <atomic>

#include "archive_manifest.hpp"
#include "batch_command.hpp"
#include "batch_results.hpp"
#include "dicomweb_client.hpp"

namespace lesion::cli {

// Where the rows' time goes, summed over the rows (microseconds).
struct BatchTimes {
    std::atomic<long long> fetch{0};    // the instance from the archive, decoded
    std::atomic<long long> outline{0};  // the library call, the measurements and the review
    std::atomic<long long> results{0};  // the DICOM results written
    std::atomic<long long> store{0};    // the results stored in the archive
};

BatchRowOutcome RunBatchRow(host::DicomWebClient& client, const ArchiveRow& row, const BatchOptions& options,
                            BatchTimes& times);

}  // namespace lesion::cli
