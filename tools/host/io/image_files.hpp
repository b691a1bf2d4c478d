// Reading expert masks and writing the tools' files, with errors the user
// can act on. Images for the library are read by DecodeImageFile.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace lesion::host {

// Reads an expert mask as one 8-bit channel. Throws InputError when the file
// is missing or cannot be decoded.
cv::Mat ReadMaskFile(const std::string& path);

// `image` encoded as PNG. Throws InputError when it cannot be.
std::string PngBytes(const cv::Mat& image);

// Writes `image` as PNG (whatever the file name's extension) / `text` as it
// stands, creating missing parent folders; throws InputError on failure.
// The bytes go to a new file beside the target, renamed over it once
// complete: an interrupted or failed write leaves the old file as it was.
void WritePngFile(const std::string& path, const cv::Mat& image);
void WriteTextFile(const std::string& path, const std::string& text);

// Throws InputError unless a file can be written at `path` (its folder made
// when missing, a file created in it and removed again). The target itself
// is neither opened nor changed.
void CheckWritable(const std::string& path);

}  // namespace lesion::host
