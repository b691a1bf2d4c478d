/*
 * Reads, splits and quotes CSV text by following the double quotes through it. ReadCsvRecord joins
 * lines until the quotes balance, which gives SplitCsvRecord a whole record to cut into fields.
 * ParseCsvInt then takes a single split field, and CsvField works the other way, for writing.
 */
#include "csv.hpp"

#include <charconv>
#include <system_error>

namespace lesion {

namespace {

// Whether `text` ends inside a quoted field. Doubled quotes toggle twice.
bool EndsInsideQuotes(const std::string& text) {
    bool quoted = false;
    for (const char c : text) quoted ^= c == '"';
    return quoted;
}

void DropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

bool ReadCsvRecord(std::istream& in, std::string& record) {
    if (!std::getline(in, record)) return false;
    DropCarriageReturn(record);
    // A quote that is never closed takes in the rest of the input, and the record is still
    // returned.
    for (std::string line; EndsInsideQuotes(record) && std::getline(in, line);) {
        DropCarriageReturn(line);
        record += '\n';
        record += line;
    }
    return true;
}

std::vector<std::string> SplitCsvRecord(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Starting with one field makes the count one more than the separating commas: a,,b gives
    // three, the middle one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, so "a""b" yields a"b; the extra step
            // skips its second half.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::optional<int> ParseCsvInt(const std::string& text) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars stops at the first character that does not fit, so 12px leaves end short of last,
    // and a number too big for int sets ec.
    if (ec != std::errc() || end != last || text.empty()) return std::nullopt;
    return value;
}

}  // namespace lesion
