/*
 * Reads the archive credentials from a file or an environment variable through one parser, which
 * takes the first line that is neither blank nor a comment and splits it into scheme and value.
 * Text that does not fit throws through Refuse, whose message names the origin and the expected
 * form but not the text read. An unset or empty variable is no error and gives nothing.
 */
#include "dicomweb_credentials.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dicomweb_error.hpp"

namespace lesion::host {

namespace {

// Strips '\r' as well, since getline cuts only at '\n' and would leave it on lines that end in
// CRLF.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

[[noreturn]] void Refuse(const std::string& origin, const std::string& why) {
    throw DicomWebError(DicomWebFailure::kAddress, "the DICOMweb credentials in " + origin + " " + why +
                                                       " (expected one line: basic USER:PASSWORD or bearer TOKEN)");
}

}  // namespace

DicomWebCredentials ParseDicomWebCredentials(const std::string& text, const std::string& origin) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find_first_of(" \t");
        const std::string scheme = Lower(line.substr(0, space));
        // A line with a scheme alone gets an empty value, which both schemes refuse below.
        const std::string value = space == std::string::npos ? "" : Trimmed(line.substr(space));
        DicomWebCredentials c;
        if (scheme == "basic") {
            // The first colon splits, so "basic ann:a:b" gives user "ann" and password "a:b". The
            // user must not be empty, but the password may be.
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0) Refuse(origin, "give basic without USER:PASSWORD");
            c.scheme = DicomWebCredentials::Scheme::kBasic;
            c.user = value.substr(0, colon);
            c.password = value.substr(colon + 1);
        } else if (scheme == "bearer") {
            if (value.empty() || value.find_first_of(" \t") != std::string::npos)
                Refuse(origin, "give bearer without one token");
            c.scheme = DicomWebCredentials::Scheme::kBearer;
            c.token = value;
        } else {
            Refuse(origin, "name no known scheme");
        }
        // The first usable line decides; later lines are not looked at.
        return c;
    }
    Refuse(origin, "are empty");
}

DicomWebCredentials ReadDicomWebCredentialsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DicomWebError(DicomWebFailure::kAddress, "cannot read the DICOMweb credentials file " + path);
    // A credentials file is one short line: a large file is not one.
    std::string text;
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Exactly 4096 bytes pass. One byte more is still waiting here and is refused, so a cut-off
    // secret is never parsed.
    if (in.peek() != std::char_traits<char>::eof()) Refuse(path, "are longer than 4096 bytes");
    return ParseDicomWebCredentials(text, path);
}

std::optional<DicomWebCredentials> DicomWebCredentialsFromEnvironment() {
    const char* value = std::getenv(kDicomWebCredentialsVariable);
    // A value of blanks only is not empty here and is refused by the parser.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return ParseDicomWebCredentials(value, kDicomWebCredentialsVariable);
}

}  // namespace lesion::host
