// What a LesionHostDicomFrame handle holds: one frame as the reader read it.
#pragma once

#include "dicom_image.hpp"

struct LesionHostDicomFrame {
    lesion::host::DicomFrame frame;
};
