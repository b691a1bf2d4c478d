/*
 * Runs one manifest row from fetch to finished outcome: fetch and decode the image, outline it,
 * review the outline and, when asked, make and store the DICOM results. Each step that succeeds
 * adds its time to the totals shared by the workers. Failures derived from std::exception become a
 * failed outcome instead of leaving the function, so one bad row does not stop the batch.
 */
#include "batch_row.hpp"

#include <chrono>
#include <exception>

#include "archive_image.hpp"
#include "store_outline_results.hpp"
#include "command_line.hpp"
#include "dicomweb_error.hpp"
#include "library_call.hpp"
#include "outline_document.hpp"
#include "review_score.hpp"

namespace lesion::cli {

namespace {

using Clock = std::chrono::steady_clock;

long long MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

}  // namespace

BatchRowOutcome RunBatchRow(host::DicomWebClient& client, const ArchiveRow& row, const BatchOptions& o,
                            BatchTimes& times) {
    BatchRowOutcome outcome;
    const auto start = Clock::now();
    try {
        // A row found faulty when the manifest was read fails here, before anything is asked of
        // the archive, and its reason reaches the table like any other error.
        if (!row.problem.empty()) throw host::InputError(row.problem);
        host::DecodeOptions decoding;
        decoding.frame = row.frame;
        auto step = Clock::now();
        const host::ArchiveImage image =
            host::FetchArchiveImage(client, {row.studyUid, row.seriesUid, row.instanceUid}, decoding);
        // Not reached when the fetch throws, so failed steps add no time, though TimesText divides
        // by all rows run.
        times.fetch += MicrosecondsSince(step);

        step = Clock::now();
        const host::LibraryOutline outline = host::OutlineWithLibrary(image.decoded.pixels, row.roi);
        // A result of 0 is turned into an exception, so that it takes the same path as the other
        // failures.
        if (outline.result == 0)
            throw host::InputError("the library found no outline in the rectangle (ContourDetectKRV returned 0)");
        host::OutlineDocument doc = host::MakeOutlineDocument(image.url, image.decoded, row.roi, outline.points,
                                                             host::OutlineSource::kLibrary);
        doc.milliseconds = outline.milliseconds;
        doc.review = host::ReviewOutline(image.decoded.pixels, row.roi, outline.points);
        times.outline += MicrosecondsSince(step);
        if (o.store) {
            step = Clock::now();
            const host::DicomResultBytes results = host::MakeOutlineResults(image, doc, o.identity);
            times.results += MicrosecondsSince(step);
            step = Clock::now();
            const host::StoredResults stored =
                host::StoreResults(client, {row.studyUid, row.seriesUid, row.instanceUid}, results);
            times.store += MicrosecondsSince(step);
            outcome.srUid = stored.reportUid;
            outcome.segUid = stored.segmentationUid;
        }
        // Set only after storing has succeeded, so a row whose store failed has no document, and
        // its measurement and outline fields stay empty.
        outcome.document = std::move(doc);
        outcome.status = o.store ? BatchRowOutcome::Status::kStored : BatchRowOutcome::Status::kOutlined;
    } catch (const host::DicomWebError& e) {
        outcome.status = BatchRowOutcome::Status::kFailed;
        outcome.error = OneLine(e.what());
        // Only a failed connection or a timeout counts towards RunBatch's limit of unreachable
        // rows; any other failure sets that count back to 0.
        outcome.archiveUnreachable =
            e.failure() == host::DicomWebFailure::kConnection || e.failure() == host::DicomWebFailure::kTimeout;
    } catch (const std::exception& e) {
        outcome.status = BatchRowOutcome::Status::kFailed;
        outcome.error = OneLine(e.what());
    }
    // Covers the whole row, failed ones too: 30100 microseconds become 30.1.
    outcome.milliseconds = MicrosecondsSince(start) / 1000.0;
    return outcome;
}

}  // namespace lesion::cli
