"""The host library's C API (lesion_contour_host.h) through ctypes.

The working-size rule, filling an outline and measuring it are the tools'
own code, called here rather than written a second time in Python.
"""
from __future__ import annotations

import ctypes
import json

from . import _library

API_VERSION = 8

SIZE_OK, SIZE_EMPTY, SIZE_TOO_LARGE, SIZE_TOO_FLAT = 0, 1, 2, 3
OUTLINE_LIBRARY, OUTLINE_USER = 0, 1
OK, E_INPUT, E_SPACE = 0, 3, 4
REVIEW_SIGNALS = 4  # LESION_HOST_REVIEW_SIGNALS; their names come from the library


class ContourPoint(ctypes.Structure):
    """``ContourPoint`` of lesion_contour.h."""

    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32)]


class WorkingSize(ctypes.Structure):
    """``LesionHostWorkingSize``."""

    _fields_ = [
        ("reason", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("min_rows", ctypes.c_int32),
        ("max_pixels", ctypes.c_int64),
    ]


class PixelSpacing(ctypes.Structure):
    """``LesionHostPixelSpacing``."""

    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double)]


class Measurements(ctypes.Structure):
    """``LesionHostMeasurements``."""

    _fields_ = [
        ("area_px", ctypes.c_int32),
        ("has_mm", ctypes.c_int32),
        ("perimeter_px", ctypes.c_double),
        ("long_axis_px", ctypes.c_double),
        ("long_axis_endpoints", ctypes.c_int32 * 4),
        ("short_axis_px", ctypes.c_double),
        ("short_axis_endpoints", ctypes.c_double * 4),
        ("depth_width_ratio", ctypes.c_double),
        ("orientation_deg", ctypes.c_double),
        ("circularity", ctypes.c_double),
        ("solidity", ctypes.c_double),
        ("area_mm2", ctypes.c_double),
        ("perimeter_mm", ctypes.c_double),
        ("long_axis_mm", ctypes.c_double),
        ("short_axis_mm", ctypes.c_double),
    ]


class Agreement(ctypes.Structure):
    """``LesionHostAgreement``."""

    _fields_ = [
        ("pairs", ctypes.c_int64),
        ("mean_difference", ctypes.c_double),
        ("lower_limit", ctypes.c_double),
        ("upper_limit", ctypes.c_double),
    ]


class Review(ctypes.Structure):
    """``LesionHostReview``."""

    _fields_ = [
        ("score", ctypes.c_double),
        ("flag", ctypes.c_int32),
        ("reason_count", ctypes.c_int32),
        ("reasons", ctypes.c_int32 * 5),
        ("reserved", ctypes.c_int32),
        ("signals", ctypes.c_double * REVIEW_SIGNALS),
    ]


def _declare(library: ctypes.CDLL) -> None:
    library.LesionHostReviewOutline.argtypes = [
        ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
        ctypes.c_int32, ctypes.POINTER(Review)]
    library.LesionHostReviewOutline.restype = ctypes.c_int32
    library.LesionHostReviewSignalName.argtypes = [ctypes.c_int32]
    library.LesionHostReviewSignalName.restype = ctypes.c_char_p
    library.LesionHostReviewReasonText.argtypes = [ctypes.c_int32]
    library.LesionHostReviewReasonText.restype = ctypes.c_char_p
    library.LesionHostApiVersion.argtypes = []
    library.LesionHostApiVersion.restype = ctypes.c_int32
    library.LesionHostCheckWorkingSize.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(WorkingSize)]
    library.LesionHostCheckWorkingSize.restype = ctypes.c_int32
    library.LesionHostFillOutline.argtypes = [
        ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
    library.LesionHostFillOutline.restype = ctypes.c_int32
    library.LesionHostDescribeOutline.argtypes = [
        ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
        ctypes.POINTER(PixelSpacing), ctypes.c_char_p, ctypes.c_int64, ctypes.POINTER(ctypes.c_int64)]
    library.LesionHostDescribeOutline.restype = ctypes.c_int32
    library.LesionHostBlandAltman.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(Agreement)]
    library.LesionHostBlandAltman.restype = ctypes.c_int32
    library.LesionHostCheckOutline.argtypes = [
        ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
        ctypes.c_char_p, ctypes.c_int32]
    library.LesionHostCheckOutline.restype = ctypes.c_int32


# The outlining library is loaded first: the host library's dependency on it
# is then met by the copy already in the process.
HOST, HOST_PATH = _library.load(
    _library.candidates(_library.HOST_ENV_VARIABLE, _library.HOST_BUNDLED_NAME, _library.HOST_SYSTEM_NAMES),
    declare=_declare, function="LesionHostCheckWorkingSize", variable=_library.HOST_ENV_VARIABLE,
    what="host library")
if HOST.LesionHostApiVersion() != API_VERSION:
    raise ImportError(f"{HOST_PATH} has host API version {HOST.LesionHostApiVersion()}, "
                      f"this package needs {API_VERSION}")


def check(status: int, function: str) -> None:
    if status != 0:
        raise RuntimeError(f"{function} failed with status {status}")


def working_size(width: int, height: int) -> WorkingSize:
    """The library's working image of a rectangle and its verdict on it."""
    size = WorkingSize()
    check(HOST.LesionHostCheckWorkingSize(width, height, ctypes.byref(size)), "LesionHostCheckWorkingSize")
    return size


def max_working_pixels() -> int:
    return int(working_size(1, 1).max_pixels)


def describe_outline(pixels, points, spacing) -> dict:
    """The host layer's {"measurements", "descriptors"} of `points` (int32, contiguous, (N, 2)) on `pixels`
    (uint8, contiguous, H x W or H x W x 3 or 4)."""
    rows, cols = pixels.shape[:2]
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    spacing_arg = None if spacing is None else ctypes.byref(spacing)
    length = ctypes.c_int64(0)

    def call(text):
        return HOST.LesionHostDescribeOutline(pixels.ctypes.data, channels, cols, rows, points.ctypes.data,
                                              len(points), spacing_arg, text, len(text), ctypes.byref(length))

    text = ctypes.create_string_buffer(4096)
    status = call(text)
    if status == E_SPACE:
        text = ctypes.create_string_buffer(length.value + 1)
        status = call(text)
    check(status, "LesionHostDescribeOutline")
    return json.loads(text.value.decode("utf-8"))


def bland_altman(differences) -> Agreement:
    """The host layer's Bland-Altman agreement of the differences."""
    values = (ctypes.c_double * len(differences))(*differences)
    agreement = Agreement()
    check(HOST.LesionHostBlandAltman(values, len(differences), ctypes.byref(agreement)), "LesionHostBlandAltman")
    return agreement


def outline_problem(points, width: int, height: int):
    """Why `points` (contiguous int32, N x 2) cannot be taken as a user's
    outline on a `width` x `height` image: (index of the point at fault or
    None, the sentence), or None when they can."""
    point = ctypes.c_int32(-1)
    message = ctypes.create_string_buffer(256)
    status = HOST.LesionHostCheckOutline(points.ctypes.data, len(points), width, height, ctypes.byref(point),
                                         message, len(message))
    if status == OK:
        return None
    if status != E_INPUT:
        check(status, "LesionHostCheckOutline")
    return (point.value if point.value >= 0 else None), message.value.decode(errors="replace")


def reason_text(code: int) -> str:
    """The text of a LESION_HOST_REASON_* code."""
    text = HOST.LesionHostReviewReasonText(code)
    if text is None:
        raise RuntimeError(f"LesionHostReviewReasonText knows no reason {code}")
    return text.decode("ascii")


def reason_codes() -> dict:
    """Every reason's text and its LESION_HOST_REASON_* code (from 1, up to the first the library does not know)."""
    codes = {}
    while HOST.LesionHostReviewReasonText(len(codes) + 1) is not None:
        codes[reason_text(len(codes) + 1)] = len(codes) + 1
    return codes


def signal_names() -> tuple:
    """The names of LesionHostReview.signals, in order."""
    return tuple(HOST.LesionHostReviewSignalName(i).decode("ascii") for i in range(REVIEW_SIGNALS))
