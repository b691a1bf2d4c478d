"""Reading DICOM files through the host library: the same reader and
calibration rules as ``lesion-contour segment`` and the viewer."""
from __future__ import annotations

import ctypes
import os
from typing import NamedTuple, Optional, Sequence

import numpy as np

from ._host import HOST, PixelSpacing as _Spacing
from ._library import RoiRect

_SOURCES = {0: "ultrasound_region", 1: "user", 2: "none"}


class _Info(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("channels", ctypes.c_int32),
        ("frame", ctypes.c_int32),
        ("frames", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("transfer_syntax", ctypes.c_char * 96),
        ("photometric", ctypes.c_char * 32),
    ]


class _Choice(ctypes.Structure):
    _fields_ = [
        ("source", ctypes.c_int32),
        ("has_mm", ctypes.c_int32),
        ("mm_x", ctypes.c_double),
        ("mm_y", ctypes.c_double),
        ("reason", ctypes.c_char * 128),
    ]


def _declare(library: ctypes.CDLL) -> None:
    handle = ctypes.c_void_p
    library.LesionHostDicomRead.argtypes = [
        ctypes.c_char_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_int64,
        ctypes.POINTER(handle), ctypes.c_char_p, ctypes.c_int32]
    library.LesionHostDicomRead.restype = ctypes.c_int32
    library.LesionHostDicomInfo.argtypes = [handle, ctypes.POINTER(_Info)]
    library.LesionHostDicomInfo.restype = ctypes.c_int32
    library.LesionHostDicomPixels.argtypes = [handle]
    library.LesionHostDicomPixels.restype = ctypes.POINTER(ctypes.c_uint8)
    library.LesionHostDicomSpacing.argtypes = [
        handle, ctypes.POINTER(RoiRect), ctypes.POINTER(_Spacing), ctypes.POINTER(_Choice)]
    library.LesionHostDicomSpacing.restype = ctypes.c_int32
    library.LesionHostDicomFree.argtypes = [handle]
    library.LesionHostDicomFree.restype = None


_declare(HOST)


class PixelSpacing(NamedTuple):
    """Where an outline's millimetres come from: ``source`` is
    "ultrasound_region", "user" or "none"; ``mm`` (x, y) millimetres per pixel
    or None; ``reason`` a sentence or None."""

    source: str
    mm: Optional[tuple[float, float]]
    reason: Optional[str]


class DicomImage:
    """One frame of a DICOM file: ``pixels`` (uint8, H x W grey or H x W x 3
    blue, green, red: what :func:`outline` takes), ``frame`` (1-based),
    ``frames``, ``transfer_syntax``, ``photometric``; :meth:`pixel_spacing`
    gives the spacing of an outline inside a rectangle."""

    def __init__(self, handle: ctypes.c_void_p):
        self._handle = handle
        info = _Info()
        HOST.LesionHostDicomInfo(handle, ctypes.byref(info))
        shape = (info.height, info.width) if info.channels == 1 else (info.height, info.width, info.channels)
        count = info.width * info.height * info.channels
        data = HOST.LesionHostDicomPixels(handle)
        self.pixels = np.ctypeslib.as_array(data, shape=(count,)).reshape(shape).copy()
        self.frame = info.frame
        self.frames = info.frames
        self.transfer_syntax = info.transfer_syntax.decode()
        self.photometric = info.photometric.decode()

    def pixel_spacing(self, roi: Sequence[int], user: Optional[Sequence[float]] = None) -> PixelSpacing:
        """The spacing of an outline inside ``roi`` (x, y, width, height), by the
        file's Sequence of Ultrasound Regions; ``user`` (mm x, mm y) overrides it."""
        rect = RoiRect(*[int(v) for v in roi])
        given = _Spacing(float(user[0]), float(user[1])) if user is not None else None
        choice = _Choice()
        HOST.LesionHostDicomSpacing(self._handle, ctypes.byref(rect),
                                    ctypes.byref(given) if given is not None else None, ctypes.byref(choice))
        mm = (choice.mm_x, choice.mm_y) if choice.has_mm else None
        reason = choice.reason.decode() or None
        return PixelSpacing(_SOURCES[choice.source], mm, reason)

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            HOST.LesionHostDicomFree(handle)


def read_dicom(path: str | os.PathLike, frame: int = 1) -> DicomImage:
    """Read frame ``frame`` (1-based) of the DICOM file at ``path``.

    Raises ValueError with the reader's one-line reason when the file is not
    DICOM, is damaged, or holds what is not read (JPEG 2000, 16-bit pixels,
    a frame it does not have, ...); OSError when it cannot be opened.
    """
    with open(path, "rb") as f:
        data = f.read()
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(512)
    status = HOST.LesionHostDicomRead(data, len(data), int(frame), 0, ctypes.byref(handle), message, len(message))
    if status != 0:
        raise ValueError(f"{os.fspath(path)}: {message.value.decode(errors='replace') or 'cannot read the file'}")
    return DicomImage(handle)
