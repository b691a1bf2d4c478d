// The parts of an outline request: the rectangle from the query and the image
// from the body, each checked before anything costly is done with it.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <opencv2/core.hpp>

namespace lesion::viewer {

// Reads x, y, width and height, each given once as a decimal integer that
// fits 32 bits. Throws RequestError (400) on a missing, repeated, malformed
// or unknown parameter. Whether the rectangle fits the image is checked
// against the image, later.
cv::Rect ParseRectangle(const std::multimap<std::string, std::string>& params);

// Decodes an uploaded image with its own channel count, as the command line
// reads a file. The header is read first: a body that is no PNG, JPEG, BMP or
// TIFF image is refused (415), one of more than `maxPixels` pixels is refused
// (413) before decoding, one cut short is refused (415). A body that does not decode, or decodes to other
// than 8 bits with 1, 3 or 4 channels, is refused (415).
cv::Mat DecodeUploadedImage(const std::string& body, std::size_t maxPixels);

}  // namespace lesion::viewer
