"""Outline a breast lesion in an ultrasound image, through the lesion-contour library.

>>> import lesion_contour
>>> points = lesion_contour.outline(image, (x, y, width, height))  # doctest: +SKIP
>>> region = lesion_contour.mask(image, (x, y, width, height))     # doctest: +SKIP

`image` is a numpy uint8 array, grey (H x W) or in OpenCV's channel order
(H x W x 3 blue, green, red; H x W x 4 with an ignored fourth byte).
"""
from ._dicom import DicomImage, read_dicom, write_dicom_results
from ._host import HOST_PATH as host_library_path
from ._library import LIBRARY_PATH as library_path
from ._outline import MAX_WORKING_PIXELS, fill_outline, mask, measure, outline, working_size
from ._review import Review, review
from ._spacing import PixelSpacing
from ._version import __version__

__all__ = [
    "outline",
    "mask",
    "measure",
    "fill_outline",
    "review",
    "Review",
    "working_size",
    "read_dicom",
    "DicomImage",
    "PixelSpacing",
    "write_dicom_results",
    "MAX_WORKING_PIXELS",
    "library_path",
    "host_library_path",
    "__version__",
]
