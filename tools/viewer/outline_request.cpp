/*
 * Turns the query parameters and bodies of outline requests into typed values, and reports
 * whatever it cannot accept as a RequestError with an HTTP status and a message. Parameter errors
 * give 400; a body that cannot be used gives 400, 413, 415 or 422 depending on the reason. The
 * functions keep no state and can be called in any order, but only ParseRectangle looks for
 * unknown names, while the others see just their own parameter. Values quoted in messages from the
 * request's text are cut to 40 characters.
 */
#include "outline_request.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

#include "decode_image.hpp"
#include "input_error.hpp"
#include "measurements.hpp"
#include "outline_csv.hpp"
#include "request_error.hpp"

namespace lesion::viewer {

namespace {

// In the order of cv::Rect's constructor, which ParseRectangle relies on when it fills its array
// by index.
constexpr const char* kRectangleNames[] = {"x", "y", "width", "height"};
constexpr const char* kImageName = "name";
constexpr const char* kFrame = "frame";
constexpr const char* kUpload = "upload";
constexpr const char* kSpacing = "spacing";
constexpr const char* kReview = "review";
// The parameters besides the rectangle that outline requests take.
constexpr const char* kOtherNames[] = {kImageName, kFrame, kUpload, kSpacing, kReview};

int ParseInt32(const std::string& name, const std::string& text) {
    // Returns the error instead of throwing it, so that the throw stands at each place of failure.
    const auto bad = [&](const std::string& why) {
        return RequestError(400, "parameter " + name + "=" + text.substr(0, 40) + " " + why);
    };
    // Digits with an optional minus sign only: no spaces, plus signs, hex or
    // fractions, which strtoll would partly accept.
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    // Catches both the empty text and a lone "-".
    if (i == text.size()) throw bad("is not an integer");
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') throw bad("is not an integer");
    // At most 11 digits reach strtoll, which a long long holds with ease, so errno need not be
    // checked. 2147483648 has 10 digits and is refused by the range check below, while -2147483648
    // passes.
    if (text.size() - i > 11) throw bad("does not fit 32 bits");
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw bad("does not fit 32 bits");
    return static_cast<int>(value);
}

// The value of a parameter given at most once; nothing when absent.
std::optional<std::string> Once(const std::multimap<std::string, std::string>& params, const char* name) {
    const std::size_t count = params.count(name);
    if (count > 1) throw RequestError(400, std::string("parameter ") + name + " given more than once");
    if (count == 0) return std::nullopt;
    return params.find(name)->second;
}

}  // namespace

// Names are checked before values, so a misspelt parameter is reported as unknown rather than as a
// missing one. Only the integer form and range are checked: a width of 0 or -5 comes through
// unchanged.
cv::Rect ParseRectangle(const std::multimap<std::string, std::string>& params) {
    for (const auto& [name, value] : params) {
        bool known = false;
        for (const char* n : kRectangleNames) known = known || name == n;
        // A new optional parameter has to be added to kOtherNames, or requests that carry it are
        // refused here; the message below lists the names separately.
        for (const char* n : kOtherNames) known = known || name == n;
        if (!known)
            throw RequestError(400, "unknown parameter " + name.substr(0, 40) +
                                        " (expected x, y, width, height and optionally name, frame, upload, "
                                        "spacing and review)");
    }
    int v[4];
    for (int k = 0; k < 4; ++k) {
        const char* name = kRectangleNames[k];
        const std::size_t count = params.count(name);
        if (count == 0)
            throw RequestError(400, std::string("missing parameter ") + name +
                                        " (expected ?x=X&y=Y&width=W&height=H)");
        if (count > 1) throw RequestError(400, std::string("parameter ") + name + " given more than once");
        v[k] = ParseInt32(name, params.find(name)->second);
    }
    return {v[0], v[1], v[2], v[3]};
}

// An absent name and an empty one both give "".
std::string ImageName(const std::multimap<std::string, std::string>& params) {
    if (params.count(kImageName) > 1) throw RequestError(400, "parameter name given more than once");
    const auto found = params.find(kImageName);
    return found == params.end() ? std::string() : found->second;
}

// Returns 0 when no frame is given. That cannot be mistaken for a request, since frame=0 is itself
// refused.
int ParseFrame(const std::multimap<std::string, std::string>& params) {
    const std::size_t count = params.count(kFrame);
    if (count == 0) return 0;
    if (count > 1) throw RequestError(400, "parameter frame given more than once");
    const int frame = ParseInt32(kFrame, params.find(kFrame)->second);
    if (frame < 1) throw RequestError(400, "parameter frame=" + std::to_string(frame) + " is not a frame (from 1)");
    return frame;
}

// An id is exactly 32 digits or lowercase letters a to f. An empty or uppercase one is refused, so
// "" means that the parameter was absent.
std::string UploadId(const std::multimap<std::string, std::string>& params) {
    const std::optional<std::string> id = Once(params, kUpload);
    if (!id) return "";
    bool hex = id->size() == 32;
    for (const char c : *id) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!hex) throw RequestError(400, "parameter upload=" + id->substr(0, 40) + " is not an upload's id");
    return *id;
}

// Nothing is returned only when the parameter is absent; text that does not parse throws instead
// of passing as no spacing.
std::optional<host::PixelSpacing> ParseSpacing(const std::multimap<std::string, std::string>& params) {
    const std::optional<std::string> text = Once(params, kSpacing);
    if (!text) return std::nullopt;
    const std::optional<host::PixelSpacing> spacing = host::ParsePixelSpacing(*text);
    if (!spacing)
        throw RequestError(400, "parameter spacing=" + text->substr(0, 40) +
                                    " is not MM or MMX,MMY: positive decimal millimetres per pixel");
    return spacing;
}

// True when the parameter is absent, false for review=none; any other value is refused, the empty
// one included.
bool ParseReview(const std::multimap<std::string, std::string>& params) {
    const std::optional<std::string> text = Once(params, kReview);
    if (text && *text != "none")
        throw RequestError(400, "parameter review=" + text->substr(0, 40) +
                                    " is not none (leave it out for the review)");
    return !text;
}

std::vector<cv::Point> ParseOutlineBody(const std::string& body, cv::Size imageSize) {
    std::istringstream in(body);
    try {
        return host::ReadOutlineCsv(in, imageSize, "the outline");
    } catch (const host::InputError& e) {
        // The request itself was well formed but its outline was not usable, hence 422 with the
        // reader's own message. Other exceptions pass through.
        throw RequestError(422, e.what());
    }
}

// Decodes straight from the body's bytes without copying them first. A frame of 0, as ParseFrame
// returns for none given, is passed on as it is.
host::DecodedImage DecodeUploadedImage(const std::string& body, std::size_t maxPixels, int frame) {
    if (body.empty()) throw RequestError(400, "the request has no body: send the image file's bytes");
    try {
        host::DecodeOptions options;
        options.maxPixels = maxPixels;
        options.frame = frame;
        return host::DecodeImage(reinterpret_cast<const unsigned char*>(body.data()), body.size(), options);
    } catch (const host::DecodeError& e) {
        // An unknown format gets a message naming the accepted ones; the other failures keep the
        // decoder's text. A missing frame is 422, too large an image 413, and whatever remains
        // 415.
        if (e.failure() == host::DecodeFailure::kUnknownFormat)
            throw RequestError(415, "the body is not a " + host::ImageFormatNames() + " image");
        if (e.failure() == host::DecodeFailure::kNoSuchFrame) throw RequestError(422, e.what());
        throw RequestError(e.failure() == host::DecodeFailure::kTooLarge ? 413 : 415, e.what());
    }
}

}  // namespace lesion::viewer
