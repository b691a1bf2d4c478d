// Reading the archive's answers in the DICOM JSON model: an array of data
// sets, each attribute under its tag ("0020000D") as {"vr", "Value": [...]}.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lesion::host {

// Nesting deeper than this is refused while parsing, before it costs
// anything: no search answer nests so deep.
inline constexpr int kMaxDicomJsonDepth = 64;

// The data sets in `text`: an array of them, or one (a store's answer).
// Throws DicomWebError (kBadAnswer) when it is not JSON, nests too deep, or
// is neither.
std::vector<nlohmann::json> ParseDicomJsonDataSets(const std::string& text);

// The first value of `tag` as text: a string as it is, a number in decimal,
// a person name's Alphabetic form; "" when absent or empty.
std::string DicomJsonText(const nlohmann::json& dataSet, const char* tag);

// Every value of `tag` as text.
std::vector<std::string> DicomJsonTexts(const nlohmann::json& dataSet, const char* tag);

// The first value of `tag` as a non-negative integer (IS written as a
// number or a string); `fallback` when absent or not one.
long DicomJsonInteger(const nlohmann::json& dataSet, const char* tag, long fallback);

}  // namespace lesion::host
