// Runs ContourDetectKRV on a list of decoded cases and writes every outline,
// so that two builds of the library can be compared byte for byte.
//
//   run_cases [--library lesion_contour.dll] CASES OUTLINES
//
// On Windows the DLL is loaded the way hosts load it, with LoadLibrary and
// GetProcAddress, and unloaded at the end; elsewhere the program is linked
// against the shared library through its public header.
//
// CASES: one case a line, "name channels width height roi_x roi_y roi_w roi_h
// raw_file"; raw_file (relative to the folder of CASES) holds the pixels as
// the library takes them: height rows of width * channels bytes.
// OUTLINES: one line a case, "name n x,y x,y ..." with the n points returned
// (n = 0 and no points when the call returned 0).
// Prints how many cases ran and the median time of one call. Exits non-zero
// when a case cannot be read or the call writes outside what it returned.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "lesion_contour.h"

namespace {

using ContourDetectFn = decltype(&ContourDetectKRV);

struct Case {
    std::string name;
    std::int32_t channels = 0, width = 0, height = 0;
    RoiRect roi{};
    std::string rawFile;
};

// Records past the room the host promises; a call must leave them as they are.
constexpr std::size_t kGuardRecords = 64;
constexpr std::int32_t kGuardValue = -0x5a5a5a5b;

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ReadCases(const std::string& path, std::vector<Case>& cases) {
    std::ifstream in(path);
    if (!in) return false;
    const std::string folder = FolderOf(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        Case c;
        if (!(fields >> c.name >> c.channels >> c.width >> c.height >> c.roi.x >> c.roi.y >>
              c.roi.width >> c.roi.height >> c.rawFile))
            return false;
        c.rawFile = folder + "/" + c.rawFile;
        cases.push_back(c);
    }
    return true;
}

bool ReadPixels(const Case& c, std::vector<std::uint8_t>& pixels) {
    const std::uint64_t size = std::uint64_t(c.width) * std::uint64_t(c.height) * std::uint64_t(c.channels);
    std::ifstream in(c.rawFile, std::ios::binary);
    if (!in || c.width <= 0 || c.height <= 0 || c.channels <= 0) return false;
    pixels.assign(static_cast<std::size_t>(size), 0);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size) && in.peek() == EOF;
}

// Runs every case; false on a case that cannot be read or a call that breaks
// the buffer contract.
bool RunCases(ContourDetectFn detect, const std::vector<Case>& cases, std::ostream& out,
              std::vector<double>& callMs) {
    std::vector<std::uint8_t> pixels;
    std::vector<ContourPoint> buffer;
    for (const Case& c : cases) {
        if (!ReadPixels(c, pixels)) {
            std::cerr << c.name << ": cannot read " << c.rawFile << "\n";
            return false;
        }
        const std::int64_t room = std::max<std::int64_t>(0, std::int64_t(c.roi.width) * c.roi.height);
        buffer.assign(static_cast<std::size_t>(room) + kGuardRecords, ContourPoint{kGuardValue, kGuardValue});

        const auto start = std::chrono::steady_clock::now();
        const std::int32_t n = detect(pixels.data(), c.channels, c.width, c.height, &c.roi, buffer.data());
        const auto stop = std::chrono::steady_clock::now();
        callMs.push_back(std::chrono::duration<double, std::milli>(stop - start).count());

        if (n < 0 || n > room) {
            std::cerr << c.name << ": result " << n << " outside 0.." << room << "\n";
            return false;
        }
        for (std::size_t i = static_cast<std::size_t>(n); i < buffer.size(); ++i) {
            if (buffer[i].x != kGuardValue || buffer[i].y != kGuardValue) {
                std::cerr << c.name << ": record " << i << " written past the " << n << " returned\n";
                return false;
            }
        }
        out << c.name << ' ' << n;
        for (std::int32_t i = 0; i < n; ++i) out << ' ' << buffer[i].x << ',' << buffer[i].y;
        out << '\n';
    }
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    double m = values[mid];
    if (values.size() % 2 == 0) m = (m + *std::max_element(values.begin(), values.begin() + mid)) / 2.0;
    return m;
}

int Usage() {
    std::cerr << "usage: run_cases"
#if defined(_WIN32)
                 " --library lesion_contour.dll"
#endif
                 " CASES OUTLINES\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string library, casesPath, outlinesPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else if (casesPath.empty())
            casesPath = arg;
        else if (outlinesPath.empty())
            outlinesPath = arg;
        else
            return Usage();
    }
    if (casesPath.empty() || outlinesPath.empty()) return Usage();

    std::vector<Case> cases;
    if (!ReadCases(casesPath, cases)) {
        std::cerr << "cannot read the cases in " << casesPath << "\n";
        return 1;
    }

#if defined(_WIN32)
    if (library.empty()) return Usage();
    HMODULE module = LoadLibraryA(library.c_str());
    if (module == nullptr) {
        std::cerr << "LoadLibrary(" << library << ") failed, error " << GetLastError() << "\n";
        return 1;
    }
    const FARPROC proc = GetProcAddress(module, "ContourDetectKRV");
    if (proc == nullptr) {
        std::cerr << "GetProcAddress(ContourDetectKRV) failed, error " << GetLastError() << "\n";
        FreeLibrary(module);
        return 1;
    }
    const auto detect = reinterpret_cast<ContourDetectFn>(reinterpret_cast<void*>(proc));
#else
    if (!library.empty()) return Usage();
    const ContourDetectFn detect = &ContourDetectKRV;
#endif

    std::ofstream out(outlinesPath, std::ios::binary);
    std::vector<double> callMs;
    const bool ok = out && RunCases(detect, cases, out, callMs);
    out.close();

#if defined(_WIN32)
    if (!FreeLibrary(module)) {
        std::cerr << "FreeLibrary failed, error " << GetLastError() << "\n";
        return 1;
    }
#endif
    if (!ok || !out) {
        if (ok) std::cerr << "cannot write " << outlinesPath << "\n";
        return 1;
    }
    std::printf("%zu cases, median time of one call %.3f ms\n", cases.size(), Median(callMs));
    return 0;
}
