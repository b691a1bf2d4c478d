"""Reading DICOM files through the host library: the same reader and
calibration rules as ``lesion-contour segment`` and the viewer."""
from __future__ import annotations

import ctypes
import os
import stat
from typing import NamedTuple, Optional, Sequence

import numpy as np
import numpy.typing as npt

from . import _host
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
    library.LesionHostDicomReadFile.argtypes = [
        ctypes.c_char_p, ctypes.c_int32, ctypes.c_int64, ctypes.POINTER(handle), ctypes.c_char_p, ctypes.c_int32]
    library.LesionHostDicomReadFile.restype = ctypes.c_int32
    library.LesionHostDicomInfo.argtypes = [handle, ctypes.POINTER(_Info)]
    library.LesionHostDicomInfo.restype = ctypes.c_int32
    library.LesionHostDicomPixels.argtypes = [handle]
    library.LesionHostDicomPixels.restype = ctypes.POINTER(ctypes.c_uint8)
    library.LesionHostDicomSpacing.argtypes = [
        handle, ctypes.POINTER(RoiRect), ctypes.POINTER(_Spacing), ctypes.POINTER(_Choice)]
    library.LesionHostDicomSpacing.restype = ctypes.c_int32
    library.LesionHostDicomFree.argtypes = [handle]
    library.LesionHostDicomFree.restype = None
    library.LesionHostWriteDicomResults.argtypes = [
        handle, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(_host.Measurements),
        ctypes.POINTER(_Choice), ctypes.POINTER(_host.Review), ctypes.c_char_p, ctypes.c_char_p,
        ctypes.c_char_p, ctypes.c_int32]
    library.LesionHostWriteDicomResults.restype = ctypes.c_int32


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


def read_dicom(source: str | os.PathLike | bytes | bytearray | memoryview, frame: int = 1) -> DicomImage:
    """Read one frame of a DICOM file with the tools' own reader.

    Parameters
    ----------
    source : str, os.PathLike or bytes-like
        The path of a DICOM file, read from the file as ``segment`` reads it
        (the pixel data only where the frame needs it), or the file's bytes
        (an upload, say).
    frame : int, optional
        The 1-based frame to read.

    Returns
    -------
    DicomImage
        The frame's pixels (grey, or blue, green, red), the file's frame
        count, transfer syntax and photometric interpretation, and its
        ultrasound calibration (:meth:`DicomImage.pixel_spacing`).

    Raises
    ------
    ValueError
        The reader's one-line reason when the file is not DICOM, is damaged,
        holds what is not read (JPEG 2000, 16-bit pixels, a frame it does not
        have, ...), or the path names what is not a regular file (a FIFO, a
        device, a folder).
    OSError
        The path does not exist or cannot be examined.
    TypeError
        `source` is neither a path nor bytes.

    Examples
    --------
    >>> image = lesion_contour.read_dicom("us.dcm", frame=2)  # doctest: +SKIP
    >>> image.pixels.shape, image.frames  # doctest: +SKIP
    ((471, 557, 3), 3)
    >>> with open("us.dcm", "rb") as f:  # doctest: +SKIP
    ...     image = lesion_contour.read_dicom(f.read())
    """
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(512)
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        name = "the DICOM bytes"
        status = HOST.LesionHostDicomRead(data, len(data), int(frame), 0, ctypes.byref(handle), message,
                                          len(message))
    elif isinstance(source, (str, os.PathLike)):
        name = os.fspath(source)
        # Examined, never opened, first: a FIFO would block a read, a device
        # give bytes without end.
        if not stat.S_ISREG(os.stat(name).st_mode):
            raise ValueError(f"{name}: not a regular file")
        status = HOST.LesionHostDicomReadFile(os.fsencode(name), int(frame), 0, ctypes.byref(handle), message,
                                              len(message))
    else:
        raise TypeError(f"read_dicom takes a path or bytes, not {type(source).__name__}")
    if status != 0:
        raise ValueError(f"{name}: {message.value.decode(errors='replace') or 'cannot read the file'}")
    return DicomImage(handle)


def write_dicom_results(source: DicomImage | str | os.PathLike, outline: npt.ArrayLike, measurements: dict, *,
                        frame: int = 1, sr=None, seg=None, pixel_spacing: Optional[PixelSpacing] = None,
                        review=None) -> None:
    """Write a DICOM measurement report and/or segmentation of an outline.

    Parameters
    ----------
    source : DicomImage, str or os.PathLike
        The DICOM image the outline was drawn on, as :func:`read_dicom` read
        it (its frame is the one the results refer to), or its path (read
        here, frame `frame`); both results refer to it and are filed in its
        study.
    outline : array_like of int, shape (N, 2)
        The outline points (x, y) as :func:`outline` gives them; at least 3,
        all inside the image.
    measurements : dict
        As :func:`measure` gives them; ``long_axis_mm``, ``short_axis_mm``
        and ``area_mm2`` go into the report only with a pixel spacing whose
        source is not ``"none"``.
    frame : int, optional
        The 1-based frame the outline was drawn on, when `source` is a path.
    sr, seg : str or os.PathLike, optional
        Where to write the measurement report and the segmentation; at least
        one of them.
    pixel_spacing : PixelSpacing, optional
        Where the millimetres per pixel came from, as
        :meth:`DicomImage.pixel_spacing` gives it; None: no spacing.
    review : Review, optional
        The outline's review, as :func:`review` gives it: the report's
        evaluation of the outline.

    Raises
    ------
    ValueError
        The source is not a DICOM image, lacks the frame or what a result
        refers to it by, the outline has fewer than 3 points or leaves the
        image, a file cannot be written (the message is the reason, one
        line), or an argument is malformed. Nothing is left half-written.

    Examples
    --------
    >>> image = lesion_contour.read_dicom("us.dcm")  # doctest: +SKIP
    >>> lesion_contour.write_dicom_results(image, points, m, sr="report.dcm",
    ...                                    seg="seg.dcm")  # doctest: +SKIP
    """
    if sr is None and seg is None:
        raise ValueError("write_dicom_results needs sr, seg or both")
    image = source if isinstance(source, DicomImage) else read_dicom(source, frame=frame)
    codes = {name: code for code, name in _SOURCES.items()}
    spacing = pixel_spacing if pixel_spacing is not None else PixelSpacing("none", None, None)
    if spacing.source not in codes:
        raise ValueError(f"pixel_spacing.source must be one of {sorted(codes)}, got {spacing.source!r}")
    pts = np.asarray(outline)
    if pts.ndim != 2 or pts.shape[1] != 2 or (pts.size and not np.issubdtype(pts.dtype, np.integer)):
        raise ValueError(f"outline must be integer points of shape (N, 2), got {pts.dtype} {pts.shape}")
    points = np.ascontiguousarray(pts, dtype=np.int32)
    record = _host.Measurements()
    record.area_px = int(measurements.get("area_px", 0))
    for key in ("perimeter_px", "long_axis_px", "short_axis_px"):
        setattr(record, key, float(measurements.get(key, 0.0)))
    millimetres = ("area_mm2", "perimeter_mm", "long_axis_mm", "short_axis_mm")
    if all(key in measurements for key in millimetres):
        record.has_mm = 1
        for key in millimetres:
            setattr(record, key, float(measurements[key]))
    choice = _Choice(source=codes[spacing.source], has_mm=spacing.mm is not None,
                     reason=(spacing.reason or "").encode()[:127])
    if spacing.mm is not None:
        choice.mm_x, choice.mm_y = (float(v) for v in spacing.mm)
    review_record = None
    if review is not None:
        reason_codes = {_host.reason_text(code): code for code in range(1, 6)}
        unknown = [r for r in review.reasons if r not in reason_codes]
        if unknown or len(review.reasons) > 5:
            raise ValueError(f"review.reasons holds reasons the review does not give: {unknown}")
        review_record = _host.Review(score=float(review.score), flag=1 if review.flag else 0,
                                     mode=_host.REVIEW_FAST if review.mode == "fast" else _host.REVIEW_FULL,
                                     reason_count=len(review.reasons))
        for i, reason in enumerate(review.reasons):
            review_record.reasons[i] = reason_codes[reason]
    encode = lambda path: None if path is None else os.fsencode(path)
    error = ctypes.create_string_buffer(1024)
    status = HOST.LesionHostWriteDicomResults(
        image._handle, points.ctypes.data, len(points), ctypes.byref(record),
        ctypes.byref(choice), None if review_record is None else ctypes.byref(review_record),
        encode(sr), encode(seg), error, len(error))
    if status == _host.E_INPUT:
        raise ValueError(error.value.decode(errors="replace"))
    _host.check(status, "LesionHostWriteDicomResults")
