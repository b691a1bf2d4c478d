// Reading and writing the tool's files, with errors the user can act on.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace lesion::host {

// Reads an image with its own channel count (cv::IMREAD_UNCHANGED). Throws
// InputError when the file is missing, cannot be decoded, or is not 8-bit
// with 1, 3 or 4 channels.
cv::Mat ReadImageFile(const std::string& path);

// Reads an expert mask as one 8-bit channel. Throws InputError when the file
// is missing or cannot be decoded.
cv::Mat ReadMaskFile(const std::string& path);

// Writes `image` as PNG (whatever the file name's extension) / `text` as it
// stands, creating missing parent folders; throws InputError on failure.
void WritePngFile(const std::string& path, const cv::Mat& image);
void WriteTextFile(const std::string& path, const std::string& text);

}  // namespace lesion::host
