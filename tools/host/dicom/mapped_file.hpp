// A file mapped read-only for the object's life: only the pages read are
// read from the disk, so a header can be examined, or a frame found, in a
// file of hundreds of megabytes at the cost of those pages. The DICOM reader
// walks a file's structure through it; the tools decode images through it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace lesion::host {

class MappedFile {
public:
    // Throws std::runtime_error ("does not exist or is not a file", "cannot
    // be read: REASON") when `path` is not a regular file or cannot be mapped;
    // a FIFO or a device is never opened.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }  // null for an empty file
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace lesion::host
