// `lesion-contour batch`: outline every row of a manifest of an archive's
// images (study, series, instance, frame, rectangle), with several workers,
// into a results table that a rerun resumes; with --store the DICOM results
// go back to the archive, under UIDs that make a second store a no-op.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "dicom_result_identity.hpp"
#include "dicomweb_command_line.hpp"
#include "review_score.hpp"

namespace lesion::cli {

// Rows whose place among the manifest's rows, counted from 0, leaves
// `index - 1` when divided by `count`: --shard K/N, K from 1 to N.
struct BatchShard {
    int index = 1;
    int count = 1;
};

// Rows in a row failing to reach the archive that stop a batch: the archive
// is down, and every further row would only wait out its retries.
inline constexpr int kUnreachableRows = 20;

struct BatchOptions {
    std::string manifest;
    DicomWebOptions dicomweb;
    bool store = false;
    int jobs = 2;
    std::string outPath;  // empty: MANIFEST-STEM_results.csv in the current folder
    BatchShard shard;
    host::DicomResultIdentity identity;  // of the stored results
};

CLI::App* AddBatchCommand(CLI::App& app, BatchOptions& options);

// Runs the rows of the shard not already done in the results table, prints
// the progress on stderr (a bar on a terminal, lines otherwise) and a
// summary, and returns 0 when every row of the shard is done, 1 when any
// failed (each with its reason in the table). When kUnreachableRows rows in
// a row found no archive to answer, the rest are left for a rerun. Throws
// when the manifest or the table cannot be read or written.
int RunBatch(const BatchOptions& options);

}  // namespace lesion::cli
