/*
 * Opens a regular file and maps it whole for reading; the destructor releases both mapping and
 * descriptor. The constructor closes the descriptor itself before throwing, since no destructor
 * runs then.
 */
#include "mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lesion::host {

MappedFile::MappedFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("does not exist or is not a file");
    // Non-blocking, so a FIFO put at the path after the check above cannot hang the open; fstat
    // then checks what was really opened.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string reason = fd_ < 0 ? std::strerror(errno) : "not a regular file";
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot be read: " + reason);
    }
    size_ = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of 0, so data_ stays null and the destructor skips munmap.
    if (size_ == 0) return;
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped == MAP_FAILED) {
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot be read: " + reason);
    }
    data_ = static_cast<const unsigned char*>(mapped);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    ::close(fd_);
}

}  // namespace lesion::host
