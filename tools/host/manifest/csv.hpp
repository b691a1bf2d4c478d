// The few pieces of CSV the tools need: one record read and split into
// fields, one field quoted for writing (RFC 4180 quoting: a quoted field may
// hold commas, quotes and line breaks).
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace lesion {

// Reads the next record into `record`: one line, or more while a quoted
// field is open (joined with '\n', each line's trailing carriage return
// dropped). False at the end of the input.
bool ReadCsvRecord(std::istream& in, std::string& record);

// Splits one line into fields at commas outside double quotes; a quoted field
// may hold commas and doubled quotes (""). A trailing carriage return is
// dropped. An empty line gives one empty field.
std::vector<std::string> SplitCsvRecord(const std::string& line);

// A field that is a decimal integer and nothing else (no sign but '-', no
// spaces); nothing otherwise.
std::optional<int> ParseCsvInt(const std::string& text);

// `text` as a CSV field: unchanged, or quoted when it holds a comma, a quote
// or a line break.
std::string CsvField(const std::string& text);

}  // namespace lesion
