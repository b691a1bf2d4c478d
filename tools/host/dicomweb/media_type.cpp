/*
 * Takes a Content-Type value apart in one pass from left to right: the text before the first
 * semicolon becomes the type, and the name=value pairs after it go into a map. Names are stored in
 * lower case and looked up exactly, so Parameter must be given a lower-case name.
 */
#include "media_type.hpp"

#include <cctype>

namespace lesion::host {

namespace {

std::string Lower(std::string text) {
    // tolower is undefined for a negative char, so each byte goes through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string MediaType::Parameter(const std::string& name) const {
    const auto it = parameters.find(name);
    return it == parameters.end() ? "" : it->second;
}

MediaType ParseMediaType(const std::string& value) {
    MediaType media;
    std::size_t i = value.find(';');
    media.type = Lower(Trimmed(value.substr(0, i)));
    while (i != std::string::npos && i < value.size()) {
        ++i;  // past ';'
        const std::size_t equals = value.find('=', i);
        if (equals == std::string::npos) break;
        const std::string name = Lower(Trimmed(value.substr(i, equals - i)));
        std::size_t j = equals + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
        std::string parameter;
        if (j < value.size() && value[j] == '"') {
            // A quoted string: up to the closing quote, backslash escapes.
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                // A backslash makes the next character literal, so an escaped quote is kept in the
                // value instead of ending it.
                if (value[j] == '\\' && j + 1 < value.size()) ++j;
                parameter += value[j];
            }
            i = value.find(';', j);
        } else {
            i = value.find(';', j);
            parameter = Trimmed(value.substr(j, i == std::string::npos ? std::string::npos : i - j));
        }
        // A repeated name keeps its last value.
        if (!name.empty()) media.parameters[name] = parameter;
    }
    return media;
}

}  // namespace lesion::host
