#include "dicom_results.hpp"

#include <stdexcept>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom_file_target.hpp"
#include "dicom_seg.hpp"
#include "dicom_sr.hpp"

namespace lesion::host {

namespace {

ResultSource QuietlyReadSource(const std::string& path, int frame) {
    // DCMTK's own messages never reach the user's terminal: what fails is
    // reported as one DicomResultError.
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return ReadResultSource(path, frame);
}

}  // namespace

const char* ResultSoftwareVersion() { return LESION_CONTOUR_VERSION; }

DicomResultsWriter::DicomResultsWriter(const std::string& sourcePath, int frame, const DicomResultPaths& paths)
    : source_(QuietlyReadSource(sourcePath, frame)), frame_(frame) {
    if (paths.segmentation) segmentation_ = std::make_unique<DicomFileTarget>(*paths.segmentation);
    if (paths.report) report_ = std::make_unique<DicomFileTarget>(*paths.report);
}

DicomResultsWriter::~DicomResultsWriter() = default;

void DicomResultsWriter::Write(const DicomResultContent& result) {
    if (result.sourcePath != source_.path || result.frame != frame_)
        throw std::invalid_argument("DicomResultsWriter::Write: a result of another image or frame");
    const std::string refuse = "cannot write DICOM results for " + source_.path + ": ";
    // Fewer than 3 points (the library's answer when it finds no region is
    // one point) enclose no region to report.
    if (result.outline.size() < 3)
        throw DicomResultError(refuse + "the outline has fewer than 3 points, no region");
    for (const cv::Point& p : result.outline)
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<int>(source_.columns) || p.y >= static_cast<int>(source_.rows))
            throw DicomResultError(refuse + "outline point (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                   ") lies outside its " + std::to_string(source_.columns) + " x " +
                                   std::to_string(source_.rows) + " image");

    char trackingUid[100];
    dcmGenerateUniqueIdentifier(trackingUid, SITE_INSTANCE_UID_ROOT);

    std::optional<WrittenInstance> segmentation;
    if (segmentation_) {
        DcmFileFormat file;
        segmentation = BuildDicomSegmentation(result, source_, trackingUid, file);
        segmentation_->Write(file);
    }
    if (report_) {
        DcmFileFormat file;
        BuildDicomMeasurementReport(result, source_, trackingUid, segmentation, file);
        report_->Write(file);
    }
    if (segmentation_) segmentation_->Commit();
    if (report_) {
        try {
            report_->Commit();
        } catch (const DicomResultError&) {
            if (segmentation_) segmentation_->Withdraw();
            throw;
        }
    }
}

void WriteDicomResults(const DicomResultContent& result, const DicomResultPaths& paths) {
    if (!paths.report && !paths.segmentation) return;
    DicomResultsWriter(result.sourcePath, result.frame, paths).Write(result);
}

}  // namespace lesion::host
