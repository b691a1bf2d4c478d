/*
 * Writes a segmentation, a measurement report or both for one outline. WriteDicomResults reads the
 * source image, checks the outline against it, then builds and writes each result to its target,
 * and commits once all are written. The segmentation comes first because the report is given its
 * instance, and both share one tracking identifier.
 */
#include "dicom_results.hpp"

#include <memory>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom_file_target.hpp"
#include "dicom_result_source.hpp"
#include "dicom_seg.hpp"
#include "dicom_sr.hpp"

namespace lesion::host {

const char* ResultSoftwareVersion() { return LESION_CONTOUR_VERSION; }

void WriteDicomResults(const LesionResult& result, const DicomResultPaths& paths) {
    if (!paths.report && !paths.segmentation) return;
    // DCMTK's own messages never reach the user's terminal: what fails is
    // reported as one DicomResultError.
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    const ResultSource source = ReadResultSource(result.source_path, result.frame);
    const std::string refuse = "cannot write DICOM results for " + result.source_path + ": ";
    // Fewer than 3 points (the library's answer when it finds no region is
    // one point) enclose no region to report.
    if (result.outline.size() < 3)
        throw DicomResultError(refuse + "the outline has fewer than 3 points, no region");
    // Coordinates are 0-based: in an image 640 wide, x may be 0 to 639.
    for (const cv::Point& p : result.outline)
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<int>(source.columns) || p.y >= static_cast<int>(source.rows))
            throw DicomResultError(refuse + "outline point (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                   ") lies outside its " + std::to_string(source.columns) + " x " +
                                   std::to_string(source.rows) + " image");

    std::unique_ptr<DicomFileTarget> reportTarget, segmentationTarget;
    if (paths.segmentation) segmentationTarget = std::make_unique<DicomFileTarget>(*paths.segmentation);
    if (paths.report) reportTarget = std::make_unique<DicomFileTarget>(*paths.report);

    char trackingUid[100];
    dcmGenerateUniqueIdentifier(trackingUid, SITE_INSTANCE_UID_ROOT);

    // Stays empty when no segmentation was asked for, and the report is built with that.
    std::optional<WrittenInstance> segmentation;
    if (segmentationTarget) {
        DcmFileFormat file;
        segmentation = BuildDicomSegmentation(result, source, trackingUid, file);
        segmentationTarget->Write(file);
    }
    if (reportTarget) {
        DcmFileFormat file;
        BuildDicomMeasurementReport(result, source, trackingUid, segmentation, file);
        reportTarget->Write(file);
    }
    // Commits wait until both files are written, so a failure while building or writing the report
    // leaves the segmentation uncommitted.
    if (segmentationTarget) segmentationTarget->Commit();
    if (reportTarget) {
        try {
            reportTarget->Commit();
        } catch (const DicomResultError&) {
            // The segmentation is already committed here, so it is withdrawn and the caller still
            // gets the report's error.
            if (segmentationTarget) segmentationTarget->Withdraw();
            throw;
        }
    }
}

}  // namespace lesion::host
