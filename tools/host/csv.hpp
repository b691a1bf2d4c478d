// The few pieces of CSV the tools need: one record split into fields, one
// field quoted for writing (RFC 4180 quoting, records on one line each).
#pragma once

#include <string>
#include <vector>

namespace lesion {

// Splits one line into fields at commas outside double quotes; a quoted field
// may hold commas and doubled quotes (""). A trailing carriage return is
// dropped. An empty line gives one empty field.
std::vector<std::string> SplitCsvRecord(const std::string& line);

// `text` as a CSV field: unchanged, or quoted when it holds a comma, a quote
// or a line break.
std::string CsvField(const std::string& text);

}  // namespace lesion
