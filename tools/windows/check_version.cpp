// Reads lesion_contour.dll's version resource back through the Windows
// version API, as Explorer's Details page and installers do, and checks it
// against the release's version.
//
//   check_version PATH\lesion_contour.dll VERSION
//
// VERSION: MAJOR.MINOR.PATCH. Checks the fixed file and product versions
// (MAJOR.MINOR.PATCH.0), the file type, and the strings FileVersion,
// ProductVersion (both VERSION), ProductName, FileDescription,
// OriginalFilename (lesion_contour.dll) and LegalCopyright (present) of the
// first translation. Prints what it read; exits 0 when all checks pass.
#if !defined(_WIN32)
#error "check_version is a Windows program"
#endif

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads a DLL's version resource into one memory block, then queries that block for the fixed
// numbers, the translation table and the named strings. Problems that leave nothing further to
// read end main at once with 1, and bad arguments end it with 2. Value mismatches go through
// Check, which adds to this shared counter and carries on, so one run reports every mismatch. The
// exit code is taken from the counter at the end.
int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// Passing -1 makes the API count the terminating null, so the string is sized n - 1: "abc" gives n
// = 4 and three characters. A failed conversion gives n = 0 and an empty result.
std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    // The call writes n units, the last being the null that lands on the string's own terminator.
    // With n = 1 the text is empty and there is nothing to copy.
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
    return wide;
}

// The reverse of Widen, with the same two calls: the first measures, the second fills.
std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], n, nullptr, nullptr);
    return narrow;
}

// One string of the StringFileInfo block of `translation` (e.g. 040904b0);
// empty when absent.
std::string VersionString(std::vector<unsigned char>& block, const wchar_t* translation,
                          const wchar_t* name) {
    // For example \StringFileInfo\040904b0\FileVersion.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\") + translation + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr || length == 0)
        return {};
    // The value pointer refers into block, so the text is copied out here, up to its first null,
    // and the result doesn't depend on the block's lifetime.
    return Narrow(std::wstring(static_cast<const wchar_t*>(value)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_version PATH\\lesion_contour.dll VERSION\n");
        return 2;
    }
    const std::wstring dll = Widen(argv[1]);
    const std::string expected = argv[2];
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(expected.c_str(), "%u.%u.%u", &major, &minor, &patch) != 3) {
        std::fprintf(stderr, "VERSION must be MAJOR.MINOR.PATCH, not %s\n", expected.c_str());
        return 2;
    }

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &handle);
    if (size == 0) {
        std::printf("FAILED: %s has no version resource (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // Must outlive every pointer obtained from VerQueryValueW below, since those point into this
    // buffer and are never freed separately.
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(dll.c_str(), 0, size, block.data())) {
        std::printf("FAILED: GetFileVersionInfo (error %lu)\n", GetLastError());
        return 1;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    // The path "\" selects the root block, the fixed information. Its length is checked before any
    // field is read.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) ||
        fixed == nullptr || fixedLength < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("FAILED: no fixed version information\n");
        return 1;
    }
    // MAKELONG takes the low word first. Version 1.2.3 gives wantMs 0x00010002 and wantLs
    // 0x00030000, which stands for 1.2.3.0.
    const DWORD wantMs = MAKELONG(minor, major), wantLs = MAKELONG(0, patch);
    std::printf("fixed FileVersion    %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::printf("fixed ProductVersion %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    Check(fixed->dwSignature == 0xFEEF04BD, "fixed information signature");
    Check(fixed->dwFileVersionMS == wantMs && fixed->dwFileVersionLS == wantLs,
          "fixed file version is " + expected + ".0");
    Check(fixed->dwProductVersionMS == wantMs && fixed->dwProductVersionLS == wantLs,
          "fixed product version is " + expected + ".0");
    Check(fixed->dwFileType == VFT_DLL, "file type is a DLL");

    // The first translation names the string block to read.
    struct Translation { WORD language, codePage; }* translations = nullptr;
    UINT translationsLength = 0;
    // Requires room for at least one entry, because translations[0] is read below.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &translationsLength) ||
        translationsLength < sizeof(Translation)) {
        std::printf("FAILED: no translation table\n");
        return 1;
    }
    // Eight hex digits and the terminating null.
    wchar_t translation[9];
    // Language 0x0409 with code page 0x04b0 becomes "040904b0"; the zero padding keeps each half
    // at four digits, as the block's name needs.
    swprintf(translation, 9, L"%04x%04x", translations[0].language, translations[0].codePage);

    struct Expected { const wchar_t* name; std::string value; };  // empty value: present
    // The version strings are compared with the argument as given, without the fourth ".0" that
    // the fixed fields carry.
    const Expected strings[] = {
        {L"FileVersion", expected},          {L"ProductVersion", expected},
        {L"ProductName", "lesion-contour"},  {L"OriginalFilename", "lesion_contour.dll"},
        {L"FileDescription", ""},            {L"LegalCopyright", ""},
    };
    for (const Expected& s : strings) {
        const std::string value = VersionString(block, translation, s.name);
        std::printf("%-16s %s\n", Narrow(s.name).c_str(), value.c_str());
        // VersionString returns an empty string for a missing entry, so absence fails either
        // branch.
        if (s.value.empty())
            Check(!value.empty(), Narrow(s.name) + " is present");
        else
            Check(value == s.value, Narrow(s.name) + " is " + s.value);
    }
    if (failures == 0) std::printf("version resource: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
