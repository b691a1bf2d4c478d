/*
 * Stages a set of output files through temporary siblings and moves them into place with renames.
 * Reserve turns down clashing paths, records an entry and returns its index, which Write takes to
 * fill that entry's temporary file and mark it written. Commit refuses to rename anything while an
 * entry is unmarked. The committed_ flag tells the destructor whether temporaries still have to be
 * removed, so leaving early through an exception cleans up.
 */
#include "output_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "input_error.hpp"

namespace lesion::host {

namespace fs = std::filesystem;

namespace {

// A new file beside `path`, created exclusively with mode 0666 less the
// umask; its name.
std::string CreateTemporary(const std::string& path) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name stays in the target's folder, so the later rename does not cross file systems:
        // "r.json" may get "r.json.123.part".
        const std::string name = path + "." + std::to_string(entropy()) + ".part";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a name already taken is worth another draw; any other error would recur, so it ends
        // the loop at once.
        if (errno != EEXIST) throw InputError("cannot write " + path + ": " + std::strerror(errno));
    }
    throw InputError("cannot write " + path + ": no free temporary name beside it");
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // For existing files the file system decides, so two links to one file count as the same.
    // Otherwise the paths are compared as text: "out/../a.json" equals "a.json".
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    const fs::path x = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path y = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return x.lexically_normal() == y.lexically_normal();
}

OutputFiles::OutputFiles(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {}

OutputFiles::~OutputFiles() {
    if (!committed_) Discard();
}

void OutputFiles::Discard() {
    for (const Output& o : outputs_) std::remove(o.temporary.c_str());
}

std::size_t OutputFiles::Reserve(const std::string& what, const std::string& path, bool makeFolder) {
    for (const std::string& input : inputs_)
        if (!input.empty() && SameFile(path, input))
            throw InputError(what + " " + path + " would replace the input it is made from");
    for (const Output& o : outputs_)
        if (SameFile(path, o.path))
            throw InputError(what + " " + path + " is also " + o.what + "'s: each output needs its own file");
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw InputError("cannot write " + path + ": it is a folder");
    const fs::path parent = fs::path(path).parent_path();
    if (makeFolder && !parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) throw InputError("cannot create folder " + parent.string() + ": " + ec.message());
    }
    // The temporary is created before the entry is added, so a failure here leaves no entry
    // behind. Entries are not removed, which keeps returned indices valid.
    outputs_.push_back({what, path, CreateTemporary(path)});
    return outputs_.size() - 1;
}

void OutputFiles::Write(std::size_t output, const std::string& bytes) {
    Output& o = outputs_.at(output);
    std::FILE* file = std::fopen(o.temporary.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    // Closing flushes buffered bytes, so a full disk may show up only here; the output is not
    // marked written until this succeeds.
    if (file != nullptr && std::fclose(file) != 0) throw InputError("cannot write " + o.path + ": " + std::strerror(errno));
    if (!written) throw InputError("cannot write " + o.path + ": " + std::strerror(error));
    o.written = true;
}

void OutputFiles::Commit() {
    // All checks run before the first rename, so an output nobody wrote stops the commit with
    // every old file still in place.
    for (const Output& o : outputs_) {
        std::error_code ec;
        if (!o.written) throw InputError("cannot write " + o.path + ": nothing was written for it");
        if (fs::is_directory(o.path, ec)) throw InputError("cannot write " + o.path + ": it is a folder");
    }
    for (const Output& o : outputs_)
        if (std::rename(o.temporary.c_str(), o.path.c_str()) != 0)
            throw InputError("cannot write " + o.path + ": " + std::strerror(errno));
    // Set last: if a rename throws, the destructor still removes the temporaries that remain.
    committed_ = true;
}

}  // namespace lesion::host
