#include "store_outline_results.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "dicom_result_content_of.hpp"
#include "dicom_results.hpp"
#include "dicomweb_error.hpp"
#include "image_files.hpp"

namespace lesion::host {

namespace {

constexpr const char* kSegmentationStorage = "1.2.840.10008.5.1.4.1.1.66.4";

// A folder of this process's own (mode 0700), removed with what it holds.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lesion-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw DicomResultError("cannot make a temporary folder for the results");
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) throw DicomResultError("cannot read the written result " + path + " back");
    return bytes;
}

}  // namespace

StoredResults StoreOutlineResults(DicomWebClient& client, const ArchiveImage& image, const ArchiveInstance& instance,
                                  const OutlineDocument& doc, int frame) {
    const PrivateFolder folder;
    const std::string source = folder.File("source.dcm");
    WriteTextFile(source, image.bytes);
    const DicomResultPaths paths{folder.File("sr.dcm"), folder.File("seg.dcm")};
    WriteDicomResults(DicomResultContentOf(doc, source, frame), paths);
    const StoreOutcome outcome = client.Store({Bytes(*paths.report), Bytes(*paths.segmentation)}, instance.studyUid);
    StoredResults stored;
    stored.status = outcome.status;
    for (const StoredInstance& s : outcome.stored)
        (s.sopClassUid == kSegmentationStorage ? stored.segmentationUid : stored.reportUid) = s.sopInstanceUid;
    if (stored.reportUid.empty() || stored.segmentationUid.empty())
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive answered " + std::to_string(outcome.status) +
                                " without listing both the report and the segmentation as stored");
    return stored;
}

}  // namespace lesion::host
