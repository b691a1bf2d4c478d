// Who drew an outline: the library (its proposal, as ContourDetectKRV
// returned it) or the user (the library's outline corrected, or one drawn by
// hand). Every result of an outline says which.
#pragma once

namespace lesion::host {

enum class OutlineSource { kLibrary, kUser };

// "library", "user": the names the outline document uses.
constexpr const char* OutlineSourceName(OutlineSource source) {
    return source == OutlineSource::kLibrary ? "library" : "user";
}

}  // namespace lesion::host
