// Where the DICOM test files are (written by make_dicom_cases.py, the
// fixture host.make_dicom_cases) and the rectangle of the example they are
// made from.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace lesion::test {

inline std::string DicomCase(const std::string& name) {
    return std::string(LESION_DICOM_CASES_DIR) + "/" + name;
}

// The outline rectangle of examples/benign_168.png, whose pixels the files hold.
inline const cv::Rect kExampleRoi{153, 139, 216, 124};

}  // namespace lesion::test
