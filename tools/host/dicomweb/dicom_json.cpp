/*
 * Turns an archive's JSON text into a list of data sets and reads single attributes out of one.
 * Parsing is strict: text that is not JSON, nests too deep or holds anything but objects ends in a
 * DicomWebError. Reading is lenient: the tag lookups share one helper that gives null for an
 * absent or malformed attribute, so callers get an empty text, an empty list or their fallback.
 */
#include "dicom_json.hpp"

#include <cstdlib>

#include "dicomweb_error.hpp"

namespace lesion::host {

namespace {

std::string ValueText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    // dump() writes the short decimal form: 1.5 stays "1.5", where std::to_string would give
    // "1.500000".
    if (v.is_number()) return v.dump();
    if (v.is_object() && v.contains("Alphabetic") && v["Alphabetic"].is_string()) return v["Alphabetic"].get<std::string>();
    return "";
}

const nlohmann::json* Values(const nlohmann::json& dataSet, const char* tag) {
    const auto attribute = dataSet.find(tag);
    if (attribute == dataSet.end() || !attribute->is_object()) return nullptr;
    const auto values = attribute->find("Value");
    // An empty array counts as absent, so a caller holding a non-null result may take front().
    if (values == attribute->end() || !values->is_array() || values->empty()) return nullptr;
    return &*values;
}

}  // namespace

std::vector<nlohmann::json> ParseDicomJsonDataSets(const std::string& text) {
    // The answer to a search with no match may be empty (a 204 or no body).
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    nlohmann::json parsed;
    try {
        // The callback runs while the parser works, so throwing stops it before the rest of the
        // tree is built. DicomWebError is no parse_error and passes the catch below unchanged.
        parsed = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxDicomJsonDepth)
                throw DicomWebError(DicomWebFailure::kBadAnswer,
                                    "the archive's JSON answer nests deeper than " +
                                        std::to_string(kMaxDicomJsonDepth) + " levels");
            return true;
        });
    } catch (const nlohmann::json::parse_error& e) {
        throw DicomWebError(DicomWebFailure::kBadAnswer,
                            "the archive's answer is not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (parsed.is_object()) return {std::move(parsed)};
    if (!parsed.is_array())
        throw DicomWebError(DicomWebFailure::kBadAnswer, "the archive's JSON answer is not an array of data sets");
    std::vector<nlohmann::json> dataSets;
    dataSets.reserve(parsed.size());
    for (nlohmann::json& item : parsed) {
        if (!item.is_object())
            throw DicomWebError(DicomWebFailure::kBadAnswer, "the archive's JSON answer holds other than data sets");
        dataSets.push_back(std::move(item));
    }
    return dataSets;
}

std::string DicomJsonText(const nlohmann::json& dataSet, const char* tag) {
    const nlohmann::json* values = Values(dataSet, tag);
    return values ? ValueText(values->front()) : "";
}

std::vector<std::string> DicomJsonTexts(const nlohmann::json& dataSet, const char* tag) {
    std::vector<std::string> texts;
    if (const nlohmann::json* values = Values(dataSet, tag))
        for (const nlohmann::json& v : *values) texts.push_back(ValueText(v));
    return texts;
}

long DicomJsonInteger(const nlohmann::json& dataSet, const char* tag, long fallback) {
    const std::string text = DicomJsonText(dataSet, tag);
    // Spaces may pad the text, but a sign, point or exponent gives the fallback: "12 " reads as
    // 12, "-3" and "2.0" do not.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789 ") != std::string::npos) return fallback;
    return std::atol(text.c_str());
}

}  // namespace lesion::host
