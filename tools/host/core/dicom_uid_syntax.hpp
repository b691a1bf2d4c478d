// Whether a text is a DICOM unique identifier as written: components of
// digits separated by single dots, no component with a leading zero (but
// "0" itself), at most 64 characters. UIDs end up in archive addresses and
// in the files written, so the tools check them before using them.
#pragma once

#include <cstddef>
#include <string_view>

namespace lesion::host {

inline constexpr std::size_t kMaxDicomUidLength = 64;

bool IsDicomUid(std::string_view text);

}  // namespace lesion::host
