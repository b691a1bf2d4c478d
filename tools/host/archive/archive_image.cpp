/*
 * Gets one instance from a DICOMweb archive and decodes it from memory, keeping the raw bytes and
 * the instance's address beside the decoded picture.
 */
#include "archive_image.hpp"

namespace lesion::host {

ArchiveImage FetchArchiveImage(DicomWebClient& client, const ArchiveInstance& instance, const DecodeOptions& options) {
    ArchiveImage image;
    image.bytes = client.RetrieveInstance(instance.studyUid, instance.seriesUid, instance.instanceUid);
    image.url = client.InstanceUrl(instance.studyUid, instance.seriesUid, instance.instanceUid);
    image.decoded =
        DecodeImage(reinterpret_cast<const unsigned char*>(image.bytes.data()), image.bytes.size(), options);
    return image;
}

}  // namespace lesion::host
