/*
 * Declares the batch subcommand and ties its options to the fields of BatchOptions, which RunBatch
 * later reads. Values are checked while the command line is parsed, so RunBatch does not check the
 * job count or the shard again.
 */
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "batch_command.hpp"
#include "command_line.hpp"

namespace lesion::cli {

// The options keep references to o, so it must outlive the parsing.
CLI::App* AddBatchCommand(CLI::App& app, BatchOptions& o) {
    CLI::App* batch = app.add_subcommand(
        "batch", "Outline every row of a manifest of a DICOMweb archive's images, resumably, with several workers");
    batch
        ->add_option("manifest", o.manifest,
                     "CSV with columns study_uid, series_uid, instance_uid, frame, roi_x, roi_y, roi_w, roi_h "
                     "(more columns are kept in the results)")
        ->required();
    AddDicomWebOptions(*batch, o.dicomweb, "The DICOMweb archive (its root URL) the rows' instances are in")
        ->required();
    batch->add_flag("--store", o.store,
                    "Store each row's DICOM measurement report and segmentation in the archive, in the image's study");
    // RunBatch casts this to an unsigned size, so the lower bound of 1 also keeps out negative
    // numbers.
    batch->add_option("--jobs", o.jobs, "Rows worked on at once")->check(CLI::Range(1, 64))->capture_default_str();
    batch
        ->add_option("--out", o.outPath,
                     "The results table (CSV), resumed when it exists (default: MANIFEST-STEM_results.csv here)")
        ->check(OutputPath());
    batch
        ->add_option_function<std::string>(
            "--shard",
            [&o](const std::string& text) { std::sscanf(text.c_str(), "%d/%d", &o.shard.index, &o.shard.count); },
            "Work only on the K-th of N shares of the rows (K/N, K from 1): one share a worker machine")
        ->check(CLI::Validator(
            [](std::string& text) {
                int k = 0, n = 0;
                char end = 0;
                // The extra %c catches trailing text: "2/4" converts two items and passes, "2/4x"
                // converts three and is refused, as are "0/4" and "5/4". An empty string means
                // accepted.
                return std::sscanf(text.c_str(), "%d/%d%c", &k, &n, &end) == 2 && n >= 1 && k >= 1 && k <= n
                           ? std::string()
                           : std::string("expected K/N with 1 <= K <= N");
            },
            "K/N"));
    return batch;
}

}  // namespace lesion::cli
