// Checks lesion_contour.dll the way a Windows host meets it:
//  - its export table holds exactly one name, ContourDetectKRV, undecorated;
//  - it imports only KERNEL32.dll and msvcrt.dll (runtime linked statically);
//  - LoadLibrary, GetProcAddress, calls, FreeLibrary and a second load work,
//    the module is really gone after FreeLibrary, and results do not change
//    between loads or when several threads call at once;
//  - calls that must be rejected return 0 and leave the buffer alone.
//
//   check_dll PATH\lesion_contour.dll
//
// Prints one line per failed check; exits 0 when all pass.
#if !defined(_WIN32)
#error "check_dll is a Windows program"
#endif

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lesion_contour.h"

namespace {

using ContourDetectFn = decltype(&ContourDetectKRV);

// Raised by Check and read by main for the summary and the exit code. A failed check does not end
// the run, so one run can report several.
int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// Reads the loaded image's PE headers; nullptr when they are not sound.
const IMAGE_NT_HEADERS64* NtHeaders(HMODULE module) {
    // A module handle is the address the image is mapped at, so the RVAs in the headers can be
    // added to it directly, with no translation through the section table.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    // The magic number must be that of a 64-bit image: the 32-bit optional header has another
    // layout, and the data directories would be read from the wrong offsets.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return nullptr;
    return nt;
}

// functionCount takes the size of the address table, which also counts exports that have an
// ordinal but no name, so such an export shows up although the list of names misses it. Without a
// sound header or an export directory the result is an empty list and 0.
std::vector<std::string> ExportedNames(HMODULE module, std::uint32_t& functionCount) {
    std::vector<std::string> names;
    functionCount = 0;
    const auto* nt = NtHeaders(module);
    // The directory array is only as long as NumberOfRvaAndSizes says, so the index must lie below
    // it before the entry is read.
    if (nt == nullptr || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return names;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return names;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    functionCount = exports->NumberOfFunctions;
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

// Module names in an import table may be in either case, so they are compared in lower case. The
// unsigned char parameter keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A set, so neither the order of the import descriptors nor a module listed twice affects the
// comparison.
std::set<std::string> ImportedModules(HMODULE module) {
    std::set<std::string> modules;
    const auto* nt = NtHeaders(module);
    if (nt == nullptr || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return modules;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return modules;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    // The descriptor table carries no count; an entry whose Name is 0 ends it.
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d)
        modules.insert(Lower(reinterpret_cast<const char*>(base + d->Name)));
    return modules;
}

// A dark disc on a brighter, textured background: an image the pipeline
// outlines.
struct Scene {
    static constexpr std::int32_t kWidth = 160, kHeight = 120;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight);
    RoiRect roi{30, 20, 100, 80};
    Scene() {
        // The fixed start value makes every Scene identical, which the comparisons between loads
        // rest on.
        std::uint32_t state = 12345u;
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                // The top four bits are taken because the low bits of a generator modulo 2^32
                // repeat after short periods.
                const int noise = int(state >> 28);  // 0..15
                const int dx = x - 80, dy = y - 60;
                // A disc of radius 22 around (80, 60), the middle of the rectangle: (102, 60)
                // gives 484 <= 484 and is inside, (103, 60) gives 529 and is not.
                const bool inside = dx * dx + dy * dy <= 22 * 22;
                // Disc pixels run from 40 to 55 and background pixels from 150 to 165, so no sum
                // overflows a byte and the noise never closes the gap.
                pixels[y * kWidth + x] = std::uint8_t((inside ? 40 : 150) + noise);
            }
    }
};

using Outline = std::vector<ContourPoint>;

// Far above any coordinate in the 160 x 120 scene, so a written point cannot be mistaken for an
// untouched record.
constexpr std::int32_t kGuard = 0x7a7a7a7a;

// Calls the function with a guarded buffer; checks that nothing beyond the
// returned records is written.
Outline Call(ContourDetectFn detect, const std::uint8_t* pixels, std::int32_t channels, std::int32_t width,
             std::int32_t height, const RoiRect& roi, const char* what) {
    // One record for each pixel of the rectangle, 100 * 80 = 8000 for the scene; a negative side
    // counts as 0.
    const std::size_t room = std::size_t(std::max(0, roi.width)) * std::size_t(std::max(0, roi.height));
    // The 16 extra records keep a small overrun inside owned memory, where the loop below finds
    // it.
    std::vector<ContourPoint> buffer(room + 16, ContourPoint{kGuard, kGuard});
    const std::int32_t n = detect(pixels, channels, width, height, &roi, buffer.data());
    Check(n >= 0 && std::size_t(n) <= room, std::string(what) + ": result within the room given");
    // With a result of 0 the scan starts at the first record, so a rejected call must leave the
    // whole buffer as it was.
    const std::size_t used = n > 0 ? std::size_t(n) : 0;
    bool untouched = true;
    for (std::size_t i = used; i < buffer.size(); ++i)
        untouched = untouched && buffer[i].x == kGuard && buffer[i].y == kGuard;
    Check(untouched, std::string(what) + ": nothing written past the returned records");
    return Outline(buffer.begin(), buffer.begin() + std::ptrdiff_t(used));
}

// Order counts: the same points from another starting point differ. The sizes are compared first
// because std::equal reads as many points from b as a holds.
bool SameOutline(const Outline& a, const Outline& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const ContourPoint& p, const ContourPoint& q) { return p.x == q.x && p.y == q.y; });
}

// One load: tables, the calls, then FreeLibrary. Returns the outline of the
// scene.
Outline LoadCallUnload(const char* path, bool checkTables) {
    HMODULE module = LoadLibraryA(path);
    Check(module != nullptr, std::string("LoadLibrary(") + path + ")");
    if (module == nullptr) return {};

    if (checkTables) {
        std::uint32_t functions = 0;
        const auto names = ExportedNames(module, functions);
        Check(names == std::vector<std::string>{"ContourDetectKRV"} && functions == 1,
              "export table holds exactly ContourDetectKRV");
        const auto imports = ImportedModules(module);
        Check(imports == std::set<std::string>{"kernel32.dll", "msvcrt.dll"},
              "imports only KERNEL32.dll and msvcrt.dll");
        for (const auto& m : imports) std::printf("import: %s\n", m.c_str());
    }

    const FARPROC proc = GetProcAddress(module, "ContourDetectKRV");
    Check(proc != nullptr, "GetProcAddress(ContourDetectKRV)");
    Outline outline;
    if (proc != nullptr) {
        // The function's type comes from a decltype, which needs no link to the DLL. An import of
        // it would keep the module loaded and fail the unload check below.
        const auto detect = reinterpret_cast<ContourDetectFn>(reinterpret_cast<void*>(proc));
        const Scene scene;
        outline = Call(detect, scene.pixels.data(), 1, Scene::kWidth, Scene::kHeight, scene.roi, "scene");
        Check(!outline.empty(), "the scene is outlined");
        for (const auto& p : outline)
            if (p.x < scene.roi.x || p.x >= scene.roi.x + scene.roi.width || p.y < scene.roi.y ||
                p.y >= scene.roi.y + scene.roi.height) {
                Check(false, "outline points lie inside the rectangle");
                break;
            }

        // Rejected calls: 0 and an untouched buffer (Call checks the buffer).
        Check(Call(detect, nullptr, 1, Scene::kWidth, Scene::kHeight, scene.roi, "null pixels").empty(),
              "null pixels give 0");
        for (std::int32_t channels : {0, 2, 5, -1})
            Check(Call(detect, scene.pixels.data(), channels, Scene::kWidth, Scene::kHeight, scene.roi,
                       "bad channels").empty(),
                  "channels " + std::to_string(channels) + " give 0");
        // Only the right edge is out: 100 + 100 = 200 exceeds the width 160, while 20 + 80 = 100
        // fits the height 120.
        const RoiRect outside{100, 20, 100, 80};
        Check(Call(detect, scene.pixels.data(), 1, Scene::kWidth, Scene::kHeight, outside, "outside").empty(),
              "a rectangle reaching outside the image gives 0");

        // Several threads at once, each with its own buffer.
        std::vector<Outline> results(4);
        std::vector<std::thread> threads;
        // The results have their full size before any thread starts, so the captured references
        // stay valid and each thread fills its own element.
        for (auto& r : results)
            threads.emplace_back([&r, detect, &scene] {
                r = Call(detect, scene.pixels.data(), 1, Scene::kWidth, Scene::kHeight, scene.roi, "thread");
            });
        // All threads must end before the results are read, and before FreeLibrary unmaps the code
        // they run.
        for (auto& t : threads) t.join();
        for (const auto& r : results) Check(SameOutline(r, outline), "concurrent calls give the same outline");
    }

    Check(FreeLibrary(module) != 0, "FreeLibrary");
    // The lookup goes by file name and takes no reference of its own, so it does not keep the
    // module loaded.
    Check(GetModuleHandleA("lesion_contour.dll") == nullptr, "the DLL is unloaded after FreeLibrary");
    return outline;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: check_dll PATH\\lesion_contour.dll\n");
        return 2;
    }
    const Outline first = LoadCallUnload(argv[1], true);
    // The tables belong to the file and not to the load, so they are checked once.
    const Outline second = LoadCallUnload(argv[1], false);
    Check(SameOutline(first, second), "a second load gives the same outline");
    std::printf("%s: %d failed check(s), outline of %zu points\n", argv[1], failures, first.size());
    return failures == 0 ? 0 : 1;
}
