// What a LesionHostDicomFrame handle holds: one frame as the reader read it.
#pragma once

#include "dicom_image.hpp"

#include <string>

struct LesionHostDicomFrame {
    lesion::host::DicomFrame frame;
    std::string path;  // the file it was read from, which no result may replace; empty for bytes
};
