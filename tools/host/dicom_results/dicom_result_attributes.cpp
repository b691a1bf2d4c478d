#include "dicom_result_attributes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dicom_result_content.hpp"
#include "dicom_uid_syntax.hpp"

namespace lesion::host {

namespace {

enum class Rule { kCharacterSet, kIdentifier, kName, kText, kDate, kTime, kSex };

struct CopiedAttribute {
    std::uint32_t tag;
    const char* name;
    Rule rule;
    std::size_t maxBytes;  // a name's: each component group's
    bool required;         // type 2 in the results: written empty when absent or left empty
};

// Patient, General Study and the institution of General Equipment: what the
// results share with their image.
constexpr std::array<CopiedAttribute, 14> kCopied = {{
    {0x00080005, "Specific Character Set", Rule::kCharacterSet, 0, false},
    {0x00100010, "Patient's Name", Rule::kName, 64, true},
    {0x00100020, "Patient ID", Rule::kIdentifier, 64, true},
    {0x00100021, "Issuer of Patient ID", Rule::kIdentifier, 64, false},
    {0x00100030, "Patient's Birth Date", Rule::kDate, 0, true},
    {0x00100040, "Patient's Sex", Rule::kSex, 0, true},
    {0x00080020, "Study Date", Rule::kDate, 0, true},
    {0x00080030, "Study Time", Rule::kTime, 0, true},
    {0x00080090, "Referring Physician's Name", Rule::kName, 64, true},
    {0x00200010, "Study ID", Rule::kIdentifier, 16, true},
    {0x00080050, "Accession Number", Rule::kIdentifier, 16, true},
    {0x00081030, "Study Description", Rule::kText, 64, false},
    {0x00080080, "Institution Name", Rule::kText, 64, false},
    {0x00081040, "Institutional Department Name", Rule::kText, 64, false},
}};

// How a character set's bytes make characters.
enum class Encoding { kAscii, kSingleByte, kUtf8, kGb18030, kGbk, kIso2022 };

// The defined terms of Specific Character Set, by the encoding their values
// are written in.
std::optional<Encoding> EncodingOf(const std::string& characterSet) {
    static const std::array<const char*, 12> kSingleByteSets = {
        "ISO_IR 100", "ISO_IR 101", "ISO_IR 109", "ISO_IR 110", "ISO_IR 144", "ISO_IR 127",
        "ISO_IR 126", "ISO_IR 138", "ISO_IR 148", "ISO_IR 203", "ISO_IR 13",  "ISO_IR 166"};
    static const std::array<const char*, 15> kIso2022Terms = {
        "ISO 2022 IR 6",   "ISO 2022 IR 100", "ISO 2022 IR 101", "ISO 2022 IR 109", "ISO 2022 IR 110",
        "ISO 2022 IR 144", "ISO 2022 IR 127", "ISO 2022 IR 126", "ISO 2022 IR 138", "ISO 2022 IR 148",
        "ISO 2022 IR 203", "ISO 2022 IR 13",  "ISO 2022 IR 166", "ISO 2022 IR 87",  "ISO 2022 IR 159"};
    if (characterSet.empty() || characterSet == "ISO_IR 6") return Encoding::kAscii;
    if (characterSet == "ISO_IR 192") return Encoding::kUtf8;
    if (characterSet == "GB18030") return Encoding::kGb18030;
    if (characterSet == "GBK") return Encoding::kGbk;
    for (const char* term : kSingleByteSets)
        if (characterSet == term) return Encoding::kSingleByte;
    // Code extensions: each value a defined term (the first may be empty).
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = characterSet.find('\\', start);
        const std::string term = characterSet.substr(start, end == std::string::npos ? end : end - start);
        bool known = first && term.empty();
        for (const char* t : kIso2022Terms) known = known || term == t;
        if (term == "ISO 2022 IR 149" || term == "ISO 2022 IR 58") known = true;
        if (!known) return std::nullopt;
        if (end == std::string::npos) break;
        start = end + 1;
        first = false;
    }
    return Encoding::kIso2022;
}

// The bytes of the character at `at`; 0 when the bytes there are none of
// the encoding's (a control character is a character here).
std::size_t CharacterBytes(const std::string& s, std::size_t at, Encoding encoding) {
    const auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned b = byte(at);
    if (b < 0x80) return 1;
    switch (encoding) {
        case Encoding::kAscii: return 0;
        case Encoding::kSingleByte:
        case Encoding::kIso2022: return b >= 0xA0 ? 1 : 0;
        case Encoding::kUtf8: {
            const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            for (std::size_t i = 1; i < n; ++i)
                if ((byte(at + i) & 0xC0) != 0x80) return 0;
            // No overlong forms, surrogates or C1 controls.
            if (n == 2 && b == 0xC2 && byte(at + 1) < 0xA0) return 0;
            if (n == 3 && ((b == 0xE0 && byte(at + 1) < 0xA0) || (b == 0xED && byte(at + 1) >= 0xA0))) return 0;
            if (n == 4 && ((b == 0xF0 && byte(at + 1) < 0x90) || (b == 0xF4 && byte(at + 1) >= 0x90))) return 0;
            return n;
        }
        case Encoding::kGb18030:
        case Encoding::kGbk: {
            if (b < 0x81 || b > 0xFE) return 0;
            const unsigned t = byte(at + 1);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) return 2;
            if (encoding == Encoding::kGb18030 && t >= 0x30 && t <= 0x39 && byte(at + 2) >= 0x81 &&
                byte(at + 2) <= 0xFE && byte(at + 3) >= 0x30 && byte(at + 3) <= 0x39)
                return 4;
            return 0;
        }
    }
    return 0;
}

bool IsControl(unsigned char b, Encoding encoding) {
    if (b == 0x1B) return encoding != Encoding::kIso2022;  // the code extensions' escape
    return b < 0x20 || b == 0x7F;
}

// A one-line text value as its VR allows it: control characters and
// backslashes made spaces, bytes of no character of the encoding question
// marks, trailing spaces removed, then cut at a character boundary (and,
// with code extensions, where the escapes have returned to ASCII) to
// `maxBytes`.
std::string Mended(const std::string& value, Encoding encoding, std::size_t maxBytes) {
    std::string out;
    std::size_t cut = 0;  // the longest prefix that may end the value
    bool ascii = true;    // with code extensions: the escapes' state
    for (std::size_t at = 0; at < value.size();) {
        const unsigned char b = static_cast<unsigned char>(value[at]);
        std::string character;
        std::size_t consumed = 1;
        if (encoding == Encoding::kIso2022 && b == 0x1B) {
            std::size_t end = at + 1;
            while (end < value.size() && value[end] >= 0x20 && value[end] <= 0x2F) ++end;
            if (end < value.size()) ++end;  // the final byte
            character = value.substr(at, end - at);
            consumed = character.size();
            ascii = character == "\x1B(B" || character == "\x1B(J";
        } else if (IsControl(b, encoding) || b == '\\') {
            character = " ";
        } else if (const std::size_t n = CharacterBytes(value, at, encoding); n == 0) {
            character = "?";
        } else {
            character = value.substr(at, n);
            consumed = n;
        }
        at += consumed;
        if (out.size() + character.size() > maxBytes) break;
        out += character;
        if (ascii) cut = out.size();
    }
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A person's name: its first value, each of its (at most three) component
// groups mended to `maxBytes`.
std::string MendedName(const std::string& value, Encoding encoding, std::size_t maxBytes) {
    const std::string first = value.substr(0, value.find('\\'));
    std::string out;
    std::size_t start = 0;
    for (int group = 0; group < 3; ++group) {
        const std::size_t end = first.find('=', start);
        if (group > 0) out += '=';
        out += Mended(first.substr(start, end == std::string::npos ? end : end - start), encoding, maxBytes);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    while (!out.empty() && (out.back() == '=' || out.back() == ' ')) out.pop_back();
    return out;
}

// Why an identifier cannot be copied as it is; empty when it can.
std::string IdentifierFault(const std::string& value, Encoding encoding, std::size_t maxBytes) {
    if (value.size() > maxBytes)
        return std::to_string(value.size()) + " bytes, more than the " + std::to_string(maxBytes) + " it may have";
    for (std::size_t at = 0; at < value.size();) {
        const unsigned char b = static_cast<unsigned char>(value[at]);
        if (b == '\\') return "a backslash, which would make it two values";
        if (IsControl(b, encoding)) return "a control character";
        const std::size_t n = encoding == Encoding::kIso2022 && b == 0x1B ? 1 : CharacterBytes(value, at, encoding);
        if (n == 0) return "a byte its character set does not have";
        at += n;
    }
    return {};
}

bool Digits(const std::string& s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int Number(const std::string& s, std::size_t from, std::size_t count) { return std::stoi(s.substr(from, count)); }

// YYYYMMDD, a day of the calendar.
bool IsDate(const std::string& d) {
    if (d.size() != 8 || !Digits(d, 0, 8)) return false;
    const int year = Number(d, 0, 4), month = Number(d, 4, 2), day = Number(d, 6, 2);
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// HH, HHMM, HHMMSS or HHMMSS.F to HHMMSS.FFFFFF, each part in its range.
bool IsTime(const std::string& t) {
    const std::size_t point = t.find('.');
    const std::string whole = t.substr(0, point);
    if (whole.size() != 2 && whole.size() != 4 && whole.size() != 6) return false;
    if (!Digits(whole, 0, whole.size())) return false;
    if (point != std::string::npos) {
        const std::size_t fraction = t.size() - point - 1;
        if (whole.size() != 6 || fraction < 1 || fraction > 6 || !Digits(t, point + 1, fraction)) return false;
    }
    return Number(whole, 0, 2) <= 23 && (whole.size() < 4 || Number(whole, 2, 2) <= 59) &&
           (whole.size() < 6 || Number(whole, 4, 2) <= 60);
}

// A date in DICOM's form: as it is when it is one, from the legacy
// YYYY.MM.DD or ISO YYYY-MM-DD when that is a day; empty otherwise.
std::string DicomDate(const std::string& d) {
    if (IsDate(d)) return d;
    if (d.size() == 10 && (d[4] == '.' || d[4] == '-') && d[7] == d[4]) {
        const std::string normal = d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
        if (IsDate(normal)) return normal;
    }
    return {};
}

// A time in DICOM's form: as it is when it is one, from the legacy
// HH:MM[:SS[.F]] when that is a time; empty otherwise.
std::string DicomTime(const std::string& t) {
    if (IsTime(t)) return t;
    if (t.size() >= 5 && t[2] == ':' && (t.size() == 5 || t[5] == ':')) {
        std::string normal;
        for (const char c : t)
            if (c != ':') normal += c;
        if (IsTime(normal)) return normal;
    }
    return {};
}

DicomResultError Refusal(const CopiedAttribute& a, const std::string& why) {
    return DicomResultError(DicomResultFailure::kSource, "no DICOM result can copy this image's " +
                                                             std::string(a.name) + ": it holds " + why +
                                                             "; " + a.name + " is copied as it is or not at all");
}

}  // namespace

std::string UidFault(const std::string& uid) {
    if (IsDicomUid(uid)) return {};
    if (uid.size() > kMaxDicomUidLength)
        return std::to_string(uid.size()) + " characters, more than the " + std::to_string(kMaxDicomUidLength) +
               " a UID may have";
    return "not components of digits between single dots, none with a leading zero";
}

DicomAttributes CopiedAttributes(const DicomAttributes& source) {
    const auto value = [&](std::uint32_t tag) -> std::optional<std::string> {
        const auto found = source.find(tag);
        if (found == source.end()) return std::nullopt;
        return found->second;
    };
    const CopiedAttribute& characterSet = kCopied[0];
    const std::string charset = value(characterSet.tag).value_or("");
    const std::optional<Encoding> encoding = EncodingOf(charset);
    if (!encoding)
        throw DicomResultError(DicomResultFailure::kSource,
                               "no DICOM result can copy this image's text: its Specific Character Set " +
                                   charset.substr(0, 64) + " is not one DICOM defines");
    DicomAttributes copied;
    for (const CopiedAttribute& a : kCopied) {
        const std::optional<std::string> v = value(a.tag);
        if (!v) {
            if (a.required) copied[a.tag] = "";
            continue;
        }
        switch (a.rule) {
            case Rule::kCharacterSet: copied[a.tag] = *v; break;
            case Rule::kIdentifier:
                if (const std::string why = IdentifierFault(*v, *encoding, a.maxBytes); !why.empty()) throw Refusal(a, why);
                copied[a.tag] = *v;
                break;
            case Rule::kName: copied[a.tag] = MendedName(*v, *encoding, a.maxBytes); break;
            case Rule::kText: copied[a.tag] = Mended(*v, *encoding, a.maxBytes); break;
            case Rule::kDate: copied[a.tag] = DicomDate(*v); break;
            case Rule::kTime: copied[a.tag] = DicomTime(*v); break;
            case Rule::kSex: copied[a.tag] = *v == "M" || *v == "F" || *v == "O" ? *v : ""; break;
        }
        if (!a.required && copied[a.tag].empty()) copied.erase(a.tag);
    }
    return copied;
}

}  // namespace lesion::host
