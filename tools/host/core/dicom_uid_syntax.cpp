/*
 * Checks the text in a single pass, closing a component at each dot and once more at the end.
 */
#include "dicom_uid_syntax.hpp"

namespace lesion::host {

bool IsDicomUid(std::string_view text) {
    if (text.empty() || text.size() > kMaxDicomUidLength) return false;
    std::size_t componentStart = 0;
    // Runs one past the last character so that the final component is checked too: "1.2." fails
    // there with length 0.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            const std::size_t length = i - componentStart;
            if (length == 0) return false;
            if (length > 1 && text[componentStart] == '0') return false;
            componentStart = i + 1;
        } else if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace lesion::host
