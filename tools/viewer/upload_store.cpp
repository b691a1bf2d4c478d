/*
 * Keeps uploaded files and their decoded frames in one list ordered by last use, which one mutex
 * guards. Add and Frame bring the upload they touch to the front, and trimming takes from the
 * back. The helpers ending in Locked take no lock themselves, so their caller must hold mutex_.
 * Bytes and frames are shared and const, so a caller's image outlives the upload's removal.
 */
#include "upload_store.hpp"

#include <algorithm>
#include <cstdint>
#include <random>

namespace lesion::viewer {

namespace {

std::string NewId() {
    static const char* const kHex = "0123456789abcdef";
    std::random_device random;
    std::string id;
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t value = random();
        // Eight digits per word, lowest four bits first: 0x1234abcd adds "dcba4321".
        for (int shift = 0; shift < 32; shift += 4) id += kHex[(value >> shift) & 15];
    }
    return id;
}

}  // namespace

std::size_t UploadStore::Upload::Size() const {
    std::size_t size = bytes->size();
    // Counts uncompressed pixels: a 512 x 512 frame of three 8-bit channels adds 786432 bytes.
    for (const auto& [frame, decoded] : frames) size += decoded->pixels.total() * decoded->pixels.elemSize();
    return size;
}

UploadStore::UploadStore(std::size_t maxUploads, std::size_t budgetBytes)
    : maxUploads_(std::max<std::size_t>(1, maxUploads)), budgetBytes_(budgetBytes) {}

std::string UploadStore::Add(std::string bytes, host::DecodedImage decoded, int frame) {
    Upload upload{NewId(), std::make_shared<const std::string>(std::move(bytes)), {}};
    upload.frames.emplace_back(frame, std::make_shared<const host::DecodedImage>(std::move(decoded)));
    // Copied before the move below empties `upload`.
    const std::string id = upload.id;
    const std::lock_guard<std::mutex> lock(mutex_);
    uploads_.push_front(std::move(upload));
    FitLocked();
    return id;
}

std::shared_ptr<const host::DecodedImage> UploadStore::Frame(
    const std::string& id, int frame, const std::function<host::DecodedImage(const std::string&)>& decode) {
    std::shared_ptr<const std::string> bytes;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = FindLocked(id);
        if (found == uploads_.end()) return nullptr;
        for (const auto& [kept, decoded] : found->frames)
            if (kept == frame) {
                // A copy, because KeepFrameLocked erases the entry `decoded` refers to.
                auto shown = decoded;
                KeepFrameLocked(*found, frame, shown);
                return shown;
            }
        // Sharing the bytes keeps them alive for decoding even if another request drops the
        // upload.
        bytes = found->bytes;
    }
    // Decoded outside the lock, so that other requests go on meanwhile.
    auto decoded = std::make_shared<const host::DecodedImage>(decode(*bytes));
    const std::lock_guard<std::mutex> lock(mutex_);
    // Searched afresh, since the upload may have gone during decoding; the frame is then returned
    // but not kept.
    const auto found = FindLocked(id);
    if (found != uploads_.end()) {
        KeepFrameLocked(*found, frame, decoded);
        FitLocked();
    }
    return decoded;
}

std::list<UploadStore::Upload>::iterator UploadStore::FindLocked(const std::string& id) {
    const auto found = std::find_if(uploads_.begin(), uploads_.end(), [&](const Upload& u) { return u.id == id; });
    // Splicing relinks the node, so `found` stays valid.
    if (found != uploads_.end()) uploads_.splice(uploads_.begin(), uploads_, found);
    return found;
}

void UploadStore::KeepFrameLocked(Upload& upload, int frame, std::shared_ptr<const host::DecodedImage> decoded) {
    Frames& frames = upload.frames;
    // Removing the frame first prevents duplicates: with 3 and 5 kept, adding 7 leaves 7 and 3.
    frames.erase(std::remove_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first == frame; }),
                 frames.end());
    frames.insert(frames.begin(), {frame, std::move(decoded)});
    if (frames.size() > kFramesKept) frames.resize(kFramesKept);
}

// The least recently used uploads go, frames and all, until the rest are few
// enough and fit the budget. The most recent one stays whatever its size:
// its body was held to the upload limit, which the budget exceeds.
void UploadStore::FitLocked() {
    std::size_t total = 0;
    for (const Upload& u : uploads_) total += u.Size();
    // With sizes 60, 30 and 20 and a budget of 100, only the 20 goes.
    while (uploads_.size() > 1 && (uploads_.size() > maxUploads_ || total > budgetBytes_)) {
        total -= uploads_.back().Size();
        uploads_.pop_back();
    }
}

}  // namespace lesion::viewer
