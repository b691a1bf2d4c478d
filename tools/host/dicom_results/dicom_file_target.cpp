/*
 * Reserves a temporary file in the target's own folder, fills it, then renames it over the target.
 * The calls run constructor, Write, Commit; Withdraw undoes a Commit, and committed_ decides which
 * of the two names is removed.
 */
#include "dicom_file_target.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>


#include "dicom_result_content.hpp"

namespace lesion::host {

DicomFileTarget::DicomFileTarget(std::string path) : path_(std::move(path)) {
    std::string pattern = path_ + ".XXXXXX.part";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 5 is the length of ".part"; mkstemps overwrites the six X before it in place, hence the
    // writable, null-terminated buffer.
    const int fd = mkstemps(name.data(), 5);
    if (fd < 0)
        throw DicomResultError(DicomResultFailure::kTarget, "cannot write " + path_ + ": " + std::strerror(errno));
    // mkstemps makes the file private; a result gets the permissions any
    // new file of the user gets.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask goes back at once; a mask of 022 gives
    // 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temporary_ = name.data();
}

DicomFileTarget::~DicomFileTarget() {
    if (!committed_) std::remove(temporary_.c_str());
}

void DicomFileTarget::Write(const std::string& bytes) {
    std::ofstream out(temporary_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a late failure.
    out.close();
    if (!out) throw DicomResultError(DicomResultFailure::kTarget, "cannot write " + path_ + ": " + std::strerror(errno));
}

void DicomFileTarget::Commit() {
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0)
        throw DicomResultError(DicomResultFailure::kTarget, "cannot write " + path_ + ": " + std::strerror(errno));
    committed_ = true;
}

void DicomFileTarget::Withdraw() {
    if (committed_) std::remove(path_.c_str());
}

}  // namespace lesion::host
