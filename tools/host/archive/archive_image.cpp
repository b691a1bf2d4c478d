#include "archive_image.hpp"

namespace lesion::host {

std::string ArchiveInstanceUrl(const DicomWebClient& client, const ArchiveInstance& instance) {
    return client.url() + "/studies/" + instance.studyUid + "/series/" + instance.seriesUid + "/instances/" +
           instance.instanceUid;
}

ArchiveImage FetchArchiveImage(DicomWebClient& client, const ArchiveInstance& instance, const DecodeOptions& options) {
    ArchiveImage image;
    image.bytes = client.RetrieveInstance(instance.studyUid, instance.seriesUid, instance.instanceUid);
    image.url = ArchiveInstanceUrl(client, instance);
    image.decoded =
        DecodeImage(reinterpret_cast<const unsigned char*>(image.bytes.data()), image.bytes.size(), options);
    return image;
}

}  // namespace lesion::host
