// A DICOMweb archive: QIDO-RS to find studies, series and instances,
// WADO-RS to fetch an instance (or one frame, or the archive's rendering),
// STOW-RS to store instances. Every UID is checked before it is put in an
// address, every answer checked for the type asked for. One exchange at a
// time: a thread uses its own client.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dicomweb_settings.hpp"

namespace lesion::host {

class CurlSession;

struct StudyQuery {
    std::string patientId;    // exact
    std::string patientName;  // QIDO matching: * and ? are wildcards
    std::string studyDate;    // YYYYMMDD or a range YYYYMMDD-YYYYMMDD (either end may be open)
    std::string modality = "US";  // in the study's modalities; empty: any
    int limit = 100;              // at most this many studies; 0: the archive's own limit
};

struct StudyRecord {
    std::string studyInstanceUid;
    std::string patientName;  // as stored: Family^Given
    std::string patientId;
    std::string studyDate;    // YYYYMMDD
    std::string studyTime;
    std::string accessionNumber;
    std::string studyDescription;
    std::vector<std::string> modalities;
    long seriesCount = -1;    // -1: not given by the archive
    long instanceCount = -1;
};

struct SeriesRecord {
    std::string seriesInstanceUid;
    std::string modality;
    long seriesNumber = -1;
    std::string seriesDescription;
    long instanceCount = -1;
};

struct InstanceRecord {
    std::string sopClassUid;
    std::string sopInstanceUid;
    long instanceNumber = -1;
    long frames = -1;  // Number of Frames; -1 when not given (a single frame)
    long rows = -1;
    long columns = -1;
};

// One image as the archive renders it (WADO-RS /rendered).
struct RenderedImage {
    std::string contentType;  // image/jpeg or image/png
    std::string bytes;
};

struct StoredInstance {
    std::string sopClassUid;
    std::string sopInstanceUid;
};

// The archive's answer to a store: the instances it accepted and, for one it
// did not, why (the Failure Reason code, 0 when not given).
struct StoreOutcome {
    long status = 0;
    std::vector<StoredInstance> stored;
    std::vector<std::pair<StoredInstance, long>> failed;
};

class DicomWebClient {
public:
    // Checks the address (http or https, a host, no credentials or query in
    // it). Throws DicomWebError (kAddress).
    explicit DicomWebClient(DicomWebSettings settings);
    ~DicomWebClient();
    DicomWebClient(DicomWebClient&&) noexcept;
    DicomWebClient& operator=(DicomWebClient&&) noexcept;

    // The address, without a trailing slash.
    const std::string& url() const { return settings_.url; }
    // An instance's WADO-RS address, its UIDs checked. Throws DicomWebError
    // (kAddress) for a UID that is not one.
    std::string InstanceUrl(const std::string& studyUid, const std::string& seriesUid,
                            const std::string& sopInstanceUid) const;

    std::vector<StudyRecord> SearchStudies(const StudyQuery& query);
    std::vector<SeriesRecord> SearchSeries(const std::string& studyUid);
    // The instances of a series; with `sopInstanceUid`, only that one (none
    // when the archive does not hold it).
    std::vector<InstanceRecord> SearchInstances(const std::string& studyUid, const std::string& seriesUid,
                                                const std::string& sopInstanceUid = "");

    // The whole instance, as a DICOM file (Part 10), at most
    // settings.maxInstanceBytes.
    std::string RetrieveInstance(const std::string& studyUid, const std::string& seriesUid,
                                 const std::string& sopInstanceUid);
    // Frame `frame` (1-based) of an instance: its pixel bytes as the archive
    // sends them uncompressed (explicit VR little endian), at most
    // settings.maxInstanceBytes.
    std::string RetrieveFrame(const std::string& studyUid, const std::string& seriesUid,
                              const std::string& sopInstanceUid, int frame);
    // The archive's rendering of an instance (JPEG; PNG accepted), at most `size` pixels wide and
    // high when `size` > 0: a thumbnail. Throws DicomWebError (kStatus with
    // the archive's 4xx) when the archive renders nothing.
    RenderedImage RetrieveRendered(const std::string& studyUid, const std::string& seriesUid,
                                   const std::string& sopInstanceUid, int size = 0);

    // Stores `instances` (DICOM files) in study `studyUid` (STOW-RS). An
    // instance the archive already holds counts as stored when the archive
    // says so. Throws DicomWebError when the exchange fails or the archive
    // refuses any instance (naming the failure reasons).
    StoreOutcome Store(const std::vector<std::string>& instances, const std::string& studyUid);

private:
    // The data sets a QIDO-RS search at `url` answers.
    std::vector<nlohmann::json> Search(const std::string& url);

    DicomWebSettings settings_;
    std::unique_ptr<CurlSession> session_;
};

}  // namespace lesion::host
