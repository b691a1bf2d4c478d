/*
 * Turns what a result says into one JSON text and hashes that text into DICOM UIDs, with no random
 * part and no stored state. ResultKey builds the text; DeriveResultUids passes it to UidOf once
 * per purpose, and Decimal prints the first 16 bytes of each hash as the UID's last component.
 * Whatever alters the text, even a renamed or reordered field, gives every result new UIDs.
 */
#include "result_uids.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "descriptor_fields.hpp"
#include "dicom_uid_syntax.hpp"
#include "measurement_fields.hpp"

namespace lesion::host {

namespace {

using Hash = std::array<unsigned char, 32>;

Hash Sha256(const std::string& text) {
    Hash hash{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), hash.data(), &size, EVP_sha256(), nullptr) != 1 || size != hash.size())
        throw std::runtime_error("cannot hash a result's key (OpenSSL's SHA-256 failed)");
    return hash;
}

// The decimal digits of the big-endian number in `bytes`.
std::string Decimal(std::array<unsigned char, 16> bytes) {
    std::string digits;
    // Long division by ten, one pass per digit, lowest digit first: 300 (last bytes 1, 44) leaves
    // 30, 3 and 0 with remainders 0, 0 and 3. The first pass runs regardless, so zero prints as
    // "0". As the remainder stays below 10, value / 10 is at most 2559 / 10 = 255 and fits the
    // byte.
    for (bool nonzero = true; nonzero;) {
        unsigned remainder = 0;
        nonzero = false;
        for (unsigned char& b : bytes) {
            const unsigned value = remainder * 256 + b;
            b = static_cast<unsigned char>(value / 10);
            remainder = value % 10;
            nonzero = nonzero || b != 0;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    return digits;
}

std::string UidOf(const std::string& uidRoot, const std::string& key, const char* purpose) {
    const Hash hash = Sha256(key + "\n" + purpose);
    std::array<unsigned char, 16> leading{};
    std::copy(hash.begin(), hash.begin() + 16, leading.begin());
    if (uidRoot.empty()) {
        leading[6] = static_cast<unsigned char>((leading[6] & 0x0F) | 0x80);  // version 8
        leading[8] = static_cast<unsigned char>((leading[8] & 0x3F) | 0x80);  // the RFC's variant
        return "2.25." + Decimal(leading);
    }
    // A first byte of at least 16 gives 38 or 39 digits, none of them a leading zero.
    leading[0] = static_cast<unsigned char>(leading[0] | 0x10);
    // A root of 20 characters leaves room for 43 digits, cut to 38; one of 30 leaves 33, which
    // fills the 64 exactly.
    const std::size_t room = kMaxDicomUidLength - uidRoot.size() - 1;
    return uidRoot + "." + Decimal(leading).substr(0, std::min<std::size_t>(room, 38));
}

}  // namespace

std::string ResultKey(const ResultSource& source, const DicomResultContent& content) {
    nlohmann::ordered_json outline = nlohmann::ordered_json::array();
    for (const cv::Point& p : content.outline) outline.push_back({p.x, p.y});
    nlohmann::ordered_json review = nullptr;
    if (content.review) {
        nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
        for (const ReviewReason r : content.review->reasons) reasons.push_back(static_cast<int>(r));
        review = {{"score", content.review->score}, {"flag", content.review->flag}, {"reasons", reasons}};
    }
    // The ordered JSON type keeps the fields in the order written here, which the hash depends on.
    // Enums enter as their integers, so renumbering one changes the UIDs too.
    const nlohmann::ordered_json key = {
        {"software", std::string(kResultSoftwareName) + " " + ResultSoftwareVersion()},
        {"source", source.sopInstanceUid},
        {"frame", source.frame},
        {"outline", outline},
        {"outline_source", static_cast<int>(content.outlineSource)},
        {"measurements", MeasurementsToJson(content.measurements)},
        {"descriptors", DescriptorsToJson(content.descriptors)},
        {"spacing_source", static_cast<int>(content.spacingSource)},
        {"spacing_reason", content.spacingReason ? nlohmann::ordered_json(*content.spacingReason) : nullptr},
        {"review", review}};
    // Text that is not valid UTF-8 gets replacement characters here, where the default handler
    // would throw.
    return key.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ResultUids DeriveResultUids(const std::string& uidRoot, const std::string& key) {
    // Filled by position: the order must follow the fields of ResultUids, all strings, so a swap
    // would still compile.
    return {UidOf(uidRoot, key, "report"),       UidOf(uidRoot, key, "report series"),
            UidOf(uidRoot, key, "segmentation"), UidOf(uidRoot, key, "segmentation series"),
            UidOf(uidRoot, key, "tracking"),     UidOf(uidRoot, key, "dimension")};
}

}  // namespace lesion::host
