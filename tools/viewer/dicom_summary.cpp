/*
 * Picks the patient's name, ID and study date out of a DICOM image's attributes and returns them
 * as JSON, converting the name and ID to UTF-8 when the character set is Latin-1.
 */
#include "dicom_summary.hpp"

#include <cstdint>
#include <string>

namespace lesion::viewer {

namespace {

// A tag holds the group in its upper 16 bits and the element in the lower: 0x00100020 is
// (0010,0020).
constexpr std::uint32_t kSpecificCharacterSet = 0x00080005;
constexpr std::uint32_t kStudyDate = 0x00080020;
constexpr std::uint32_t kPatientName = 0x00100010;
constexpr std::uint32_t kPatientId = 0x00100020;

std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            // Two bytes cover the range from 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace

nlohmann::ordered_json DicomSummaryJson(const host::DicomImageInfo& info) {
    const auto value = [&](std::uint32_t tag) {
        const auto found = info.attributes.find(tag);
        return found == info.attributes.end() ? std::string() : found->second;
    };
    // Other character sets, or none, leave the bytes unchanged.
    const bool latin1 = value(kSpecificCharacterSet) == "ISO_IR 100";
    const auto text = [&](std::uint32_t tag) { return latin1 ? Latin1ToUtf8(value(tag)) : value(tag); };
    return {{"patient_name", text(kPatientName)}, {"patient_id", text(kPatientId)}, {"study_date", value(kStudyDate)}};
}

}  // namespace lesion::viewer
