// The files the page has uploaded, held in memory under an id, so that a
// file (a cine loop of many megabytes) crosses the connection once and every
// later request names it: a few at a time within a total budget of bytes,
// the least recently used let go first. The last frames decoded of each are
// kept with it, within the same budget, so that editing an outline does not
// decode the file again for every request.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "decode_image.hpp"

namespace lesion::viewer {

class UploadStore {
public:
    UploadStore(std::size_t maxUploads, std::size_t budgetBytes);

    // Keeps `bytes`, of which frame `frame` decodes to `decoded`, letting the
    // least recently used uploads go until the rest fit; returns the new id
    // (32 hexadecimal digits, random: one id tells nothing of another).
    std::string Add(std::string bytes, host::DecodedImage decoded, int frame);

    // Frame `frame` of upload `id`: the one kept, or `decode(bytes)`, kept
    // from then on. Null when no such upload is held (never made, or let
    // go).
    std::shared_ptr<const host::DecodedImage> Frame(
        const std::string& id, int frame, const std::function<host::DecodedImage(const std::string& bytes)>& decode);

    // The frames kept per upload.
    static constexpr std::size_t kFramesKept = 2;

private:
    using Frames = std::vector<std::pair<int, std::shared_ptr<const host::DecodedImage>>>;  // most recent first
    struct Upload {
        std::string id;
        std::shared_ptr<const std::string> bytes;
        Frames frames;
        std::size_t Size() const;
    };
    std::list<Upload>::iterator FindLocked(const std::string& id);  // moved to the front; end() when not held
    void KeepFrameLocked(Upload& upload, int frame, std::shared_ptr<const host::DecodedImage> decoded);
    void FitLocked();

    const std::size_t maxUploads_;
    const std::size_t budgetBytes_;
    std::mutex mutex_;
    std::list<Upload> uploads_;  // the most recently used first
};

}  // namespace lesion::viewer
