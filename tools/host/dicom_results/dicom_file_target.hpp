// Writing a DICOM file so that it appears complete or not at all: the file
// is written under a temporary name beside its target and renamed over it
// once complete. Making the target first (before anything is computed)
// finds an unwritable folder before any work is done.
#pragma once

#include <string>

namespace lesion::host {

class DicomFileTarget {
public:
    // Creates the temporary file beside `path`. Throws DicomResultError (one
    // line: the path and the system's reason) when the folder does not exist
    // or cannot be written.
    explicit DicomFileTarget(std::string path);
    // Removes the temporary file unless committed.
    ~DicomFileTarget();
    DicomFileTarget(const DicomFileTarget&) = delete;
    DicomFileTarget& operator=(const DicomFileTarget&) = delete;

    // Writes `bytes` to the temporary name. Throws DicomResultError,
    // leaving the target untouched.
    void Write(const std::string& bytes);
    // Renames the written file over the target. Throws DicomResultError.
    void Commit();
    // Removes a committed target again (the other file of a pair failed).
    void Withdraw();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace lesion::host
