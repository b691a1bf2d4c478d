/*
 * Locates the running executable and derives the example folder from it, so that the result does
 * not depend on the current directory when the system can name the executable.
 */
#include "examples_dir.hpp"

#include <filesystem>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace lesion::cli {

namespace {

fs::path OwnExecutable(const char* argv0) {
    std::error_code ec;
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    // A return value equal to the buffer size means the path was cut short, so it is rejected and
    // argv0 is used instead.
    if (n > 0 && n < std::size(buffer)) return fs::path(std::wstring(buffer, n));
#else
    // Linux names the running file itself, with every symbolic link resolved.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
#endif
    const fs::path given = argv0 != nullptr ? fs::path(argv0) : fs::path();
    const fs::path absolute = fs::weakly_canonical(fs::absolute(given, ec), ec);
    return ec ? given : absolute;
}

}  // namespace

std::string BundledExamplesDir(const char* argv0) {
    const fs::path bin = OwnExecutable(argv0).parent_path();
    // Normalising folds the ".." steps as text only, without needing the folder to exist.
    const fs::path installed = (bin / LESION_CONTOUR_BIN_TO_EXAMPLES).lexically_normal();
    const fs::path buildTree = bin / "examples";
    std::error_code ec;
    // With the error code, a missing or unreadable path counts as no manifest instead of throwing.
    for (const fs::path& dir : {installed, buildTree})
        if (fs::is_regular_file(dir / "manifest.csv", ec)) return dir.string();
    return installed.string();
}

}  // namespace lesion::cli
