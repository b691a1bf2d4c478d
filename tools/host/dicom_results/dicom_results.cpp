#include "dicom_results.hpp"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmsr/cmr/init.h>
#include <dcmtk/oflog/oflog.h>

#include <mutex>
#include "dicom_seg.hpp"
#include "dicom_sr.hpp"
#include "result_uids.hpp"

namespace lesion::host {

namespace {

ResultSource QuietResultSource(const DicomImageInfo& image) {
    static std::once_flag once;
    std::call_once(once, [] {
        // DCMTK's own messages never reach the user's terminal: what fails is
        // reported as one DicomResultError.
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        // DCMTK fills its code tables (the context groups the report's codes
        // come from) on first use, which races when writers on several
        // threads (the batch's workers, the viewer's) start at once: filled
        // here, once, before any writer builds.
        CMR_ContentMappingResource::initializeAllContextGroups();
    });
    return ResultSourceOf(image);
}

// `file` as a DICOM file in memory: preamble, meta header, data set in
// explicit VR little endian.
std::string FileBytes(DcmFileFormat& file) {
    if (file.validateMetaInfo(EXS_LittleEndianExplicit).bad())
        throw DicomResultError(DicomResultFailure::kBuild, "cannot make the DICOM result's meta header");
    std::string bytes;
    char buffer[65536];
    DcmOutputBufferStream stream(buffer, sizeof buffer);
    const auto take = [&] {
        void* data = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(data, length);
        bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    };
    file.transferInit();
    OFCondition status;
    while ((status = file.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr)) ==
           EC_StreamNotifyClient)
        take();
    file.transferEnd();
    if (status.bad())
        throw DicomResultError(DicomResultFailure::kBuild, std::string("cannot encode the DICOM result: ") +
                                                                status.text());
    stream.flush();
    take();
    return bytes;
}

}  // namespace

const char* ResultSoftwareVersion() { return LESION_CONTOUR_VERSION; }

DicomResultsWriter::DicomResultsWriter(const DicomImageInfo& source, const DicomResultIdentity& identity)
    : source_(QuietResultSource(source)), identity_(identity) {
    CheckDicomResultIdentity(identity_);
}

DicomResultBytes DicomResultsWriter::Write(const DicomResultContent& result, const DicomResultKinds& kinds) const {
    // Fewer than 3 points (the library's answer when it finds no region is
    // one point) enclose no region to report.
    if (result.outline.size() < 3)
        throw DicomResultError(DicomResultFailure::kOutline,
                               "no DICOM result of this outline: it has fewer than 3 points, no region");
    for (const cv::Point& p : result.outline)
        if (p.x < 0 || p.y < 0 || p.x >= static_cast<int>(source_.columns) || p.y >= static_cast<int>(source_.rows))
            throw DicomResultError(DicomResultFailure::kOutline,
                                   "no DICOM result of this outline: its point (" + std::to_string(p.x) + ", " +
                                       std::to_string(p.y) + ") lies outside the " + std::to_string(source_.columns) +
                                       " x " + std::to_string(source_.rows) + " image");

    // The same result has the same UIDs, whenever and wherever it is made.
    const ResultUids uids = DeriveResultUids(identity_.uidRoot, ResultKey(source_, result));

    DicomResultBytes bytes;
    std::optional<WrittenInstance> segmentation;
    if (kinds.segmentation) {
        DcmFileFormat file;
        segmentation = BuildDicomSegmentation(result, source_, uids, identity_, file);
        bytes.segmentation = FileBytes(file);
    }
    if (kinds.report) {
        DcmFileFormat file;
        BuildDicomMeasurementReport(result, source_, uids, identity_, segmentation, file);
        bytes.report = FileBytes(file);
    }
    return bytes;
}

DicomResultFiles::DicomResultFiles(OutputFiles& files, const DicomResultPaths& paths) : files_(files) {
    try {
        if (paths.segmentation) segmentation_ = files_.Reserve("the segmentation", *paths.segmentation, false);
        if (paths.report) report_ = files_.Reserve("the report", *paths.report, false);
    } catch (const InputError& e) {
        throw DicomResultError(DicomResultFailure::kTarget, e.what());
    }
}

DicomResultKinds DicomResultFiles::kinds() const { return {report_.has_value(), segmentation_.has_value()}; }

void DicomResultFiles::Write(const DicomResultBytes& bytes) {
    try {
        if (segmentation_) files_.Write(*segmentation_, bytes.segmentation);
        if (report_) files_.Write(*report_, bytes.report);
    } catch (const InputError& e) {
        throw DicomResultError(DicomResultFailure::kTarget, e.what());
    }
}

void WriteDicomResults(const DicomImageInfo& source, const DicomResultContent& result,
                       const DicomResultPaths& paths, const DicomResultIdentity& identity,
                       const std::string& input) {
    if (!paths.report && !paths.segmentation) return;
    const DicomResultsWriter writer(source, identity);
    OutputFiles files({input});
    DicomResultFiles targets(files, paths);
    targets.Write(writer.Write(result, targets.kinds()));
    try {
        files.Commit();
    } catch (const InputError& e) {
        throw DicomResultError(DicomResultFailure::kTarget, e.what());
    }
}

}  // namespace lesion::host
