// The parts of an outline request: the rectangle from the query and the image
// from the body, each checked before anything costly is done with it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "decode_image.hpp"
#include "review_score.hpp"

namespace lesion::viewer {

// Reads x, y, width and height, each given once as a decimal integer that
// fits 32 bits. Throws RequestError (400) on a missing, repeated, malformed
// or unknown parameter (`name`, `frame`, `upload`, `spacing` and `review`
// are known: the functions below read them). Whether the rectangle fits the
// image is checked against the image, later.
cv::Rect ParseRectangle(const std::multimap<std::string, std::string>& params);

// The `name` parameter, the name the outline document gives the image; empty
// when absent. Throws RequestError (400) when it is given more than once.
std::string ImageName(const std::multimap<std::string, std::string>& params);

// The `frame` parameter: the frame of a multi-frame (DICOM) image, from 1;
// 0 when absent. Throws RequestError (400) when it is repeated or not a
// positive integer.
int ParseFrame(const std::multimap<std::string, std::string>& params);

// The `upload` parameter: the id of an image kept by POST /api/uploads;
// empty when absent. Throws RequestError (400) when it is repeated or not
// an id's 32 hexadecimal digits.
std::string UploadId(const std::multimap<std::string, std::string>& params);

// The `spacing` parameter, millimetres per pixel as `segment
// --pixel-spacing` takes them (MM or MMX,MMY); nothing when absent. Throws
// RequestError (400) when it is repeated or malformed.
std::optional<host::PixelSpacing> ParseSpacing(const std::multimap<std::string, std::string>& params);

// Whether the document is to hold the review: yes unless `review=none`
// (the measurements alone, while an outline is being edited). Throws
// RequestError (400) for any other value or a repeated one.
bool ParseReview(const std::multimap<std::string, std::string>& params);

// The user's outline a request carries as its body: the `x,y` lines of
// `segment --csv`, read as `segment --outline` reads them, for an image of
// `imageSize`. Throws RequestError (422) naming the line at fault.
std::vector<cv::Point> ParseOutlineBody(const std::string& body, cv::Size imageSize);

// Decodes an uploaded image as the command line decodes a file
// (host::DecodeImage), frame `frame` (0: the first). No body is refused with
// 400, an image of more than `maxPixels` pixels with 413 before decoding, a
// frame the image does not hold with 422, every other refusal of the decoder
// with 415.
host::DecodedImage DecodeUploadedImage(const std::string& body, std::size_t maxPixels, int frame = 0);

}  // namespace lesion::viewer
