"""Reading DICOM files through the host library: the same reader and
calibration rules as ``lesion-contour segment`` and the viewer."""
from __future__ import annotations

import ctypes
import os
import stat
from typing import Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _host
from ._host import HOST, PixelSpacing as _Spacing
from ._library import RoiRect
from ._outline import _LIBRARY_OUTLINE, _checked_roi, _given_outline, measured
from ._review import Review, review as _review
from ._spacing import PixelSpacing, as_pixel_spacing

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


class _Identity(ctypes.Structure):
    _fields_ = [
        ("uid_root", ctypes.c_char_p),
        ("manufacturer", ctypes.c_char_p),
        ("software_versions", ctypes.c_char_p),
        ("institution_name", ctypes.c_char_p),
        ("station_name", ctypes.c_char_p),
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
        handle, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(_host.Measurements),
        ctypes.POINTER(_Choice), ctypes.POINTER(_host.Review), ctypes.POINTER(_Identity), ctypes.c_char_p,
        ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
    library.LesionHostWriteDicomResults.restype = ctypes.c_int32


_declare(HOST)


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

    def pixel_spacing(self, roi: Sequence[int], user=None) -> PixelSpacing:
        """The spacing of an outline inside ``roi`` (x, y, width, height), by the
        file's Sequence of Ultrasound Regions; ``user`` (a number, ``(x, y)``
        or a :class:`PixelSpacing` with millimetres) overrides it, and the
        reason then says whether it overrode the file's."""
        rect = RoiRect(*_checked_roi(roi, self.pixels.shape))
        wanted = as_pixel_spacing(user, "user")
        if wanted is not None and wanted.mm is None:
            raise ValueError(f"user must give millimetres per pixel, got {user!r}")
        given = _Spacing(*wanted.mm) if wanted is not None else None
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


def write_dicom_results(image: DicomImage, roi: Sequence[int], outline: npt.ArrayLike = None, *, sr=None,
                        seg=None, pixel_spacing=None, review: Union[bool, Review, None] = True,
                        uid_root: Optional[str] = None, manufacturer: Optional[str] = None,
                        software_versions: Sequence[str] = (), institution_name: Optional[str] = None,
                        station_name: Optional[str] = None) -> None:
    """Write a DICOM measurement report and/or segmentation of an outline.

    What ``lesion-contour segment IMAGE.dcm --roi R [--outline POINTS.csv]
    --sr --seg`` writes, through the same host functions: the outline (the
    library's, or the one given), its measurements, spacing and review.

    Parameters
    ----------
    image : DicomImage
        The frame :func:`read_dicom` read (``read_dicom(path, frame=N)``):
        the results refer to that frame of that file and are filed in its
        study, with its calibration.
    roi : sequence of four int
        The rectangle the outline was found in: the library outlines the
        lesion in it (unless `outline` is given), the file's calibration is
        chosen by it, the review looks in it.
    outline : array_like of int, shape (N, 2), optional
        The user's outline instead of the library's, as ``segment
        --outline`` takes it (at least 3 points, all inside the image): the
        segmentation is then semi-automatic and the report names the user
        among its observers.
    sr, seg : str or os.PathLike, optional
        Where to write the measurement report and the segmentation; at least
        one of them.
    pixel_spacing : PixelSpacing, number or (x, y), optional
        None: the file's calibration for `roi` (:meth:`DicomImage.pixel_spacing`).
        A number or ``(x, y)``: the user's millimetres per pixel, overriding
        it (the report says so). A :class:`PixelSpacing`: used as it is.
    review : True, Review or None
        The outline's review: made here (True, as :func:`review` makes it),
        one already made, or None (or False) for none: the report's
        evaluation of the outline.
    uid_root : str, optional
        Your organisation's UID root (at most 40 characters) for the
        results' UIDs; None: 2.25 UIDs. Either way the UIDs are made from the
        result, so writing the same result again gives the same UIDs.
    manufacturer : str, optional
        The results' Manufacturer; None: ``"lesion-contour"``.
    software_versions : sequence of str, optional
        Software Versions after the tool's own version.
    institution_name : str, optional
        The results' Institution Name; None: the image's.
    station_name : str, optional
        The results' Station Name (at most 16 characters); None: none.

    Raises
    ------
    TypeError
        `image` is not a DicomImage (read the file with :func:`read_dicom`
        and its frame first), or a malformed argument.
    ValueError
        The image lacks what a result refers to it by, the outline (the
        library's or the given one) has fewer than 3 points or leaves the
        image, a file cannot be written (the message is the reason, one
        line), an identity value is one DICOM cannot hold, or an argument is
        malformed. Nothing is left half-written.

    Examples
    --------
    >>> image = lesion_contour.read_dicom("us.dcm", frame=2)  # doctest: +SKIP
    >>> lesion_contour.write_dicom_results(image, roi, sr="report.dcm",
    ...                                    seg="seg.dcm")  # doctest: +SKIP
    >>> lesion_contour.write_dicom_results(image, roi, corrected, sr="checked.dcm")  # doctest: +SKIP
    """
    if not isinstance(image, DicomImage):
        raise TypeError(f"write_dicom_results takes the DicomImage read_dicom gives (read_dicom(path, frame=N)), "
                        f"whose frame and calibration the results carry; got {type(image).__name__}")
    if sr is None and seg is None:
        raise ValueError("write_dicom_results needs sr, seg or both")
    if not (review is None or isinstance(review, (bool, Review))):
        raise TypeError(f"review must be True, a Review or None, got {type(review).__name__}")
    shape = image.pixels.shape
    _checked_roi(roi, shape)
    if outline is None:
        points, source = np.ascontiguousarray(_LIBRARY_OUTLINE(image.pixels, roi), dtype=np.int32), _host.OUTLINE_LIBRARY
    else:
        points, source = _given_outline(outline, shape), _host.OUTLINE_USER
    spacing = as_pixel_spacing(pixel_spacing)
    if spacing is None:
        spacing = image.pixel_spacing(roi)
    elif not isinstance(pixel_spacing, PixelSpacing):
        spacing = image.pixel_spacing(roi, user=spacing.mm)  # the user's, and whether it overrode the file's
    record = measured(points, shape, spacing.mm)
    codes = {name: code for code, name in _SOURCES.items()}
    choice = _Choice(source=codes[spacing.source], has_mm=spacing.mm is not None,
                     reason=(spacing.reason or "").encode()[:127])
    if spacing.mm is not None:
        choice.mm_x, choice.mm_y = spacing.mm
    if isinstance(review, bool):
        review = _review(image.pixels, roi, points) if review else None
    review_record = None
    if review is not None:
        reason_codes = _host.reason_codes()
        unknown = [r for r in review.reasons if r not in reason_codes]
        if unknown or len(review.reasons) > len(_host.Review().reasons):
            raise ValueError(f"review.reasons holds reasons the review does not give: {unknown}")
        review_record = _host.Review(score=float(review.score), flag=1 if review.flag else 0,
                                     reason_count=len(review.reasons))
        for i, reason in enumerate(review.reasons):
            review_record.reasons[i] = reason_codes[reason]
    if isinstance(software_versions, str):
        raise TypeError("software_versions is a sequence of texts, not one text")
    text = lambda value: None if value is None else str(value).encode()
    identity = _Identity(uid_root=text(uid_root), manufacturer=text(manufacturer),
                         software_versions="\n".join(str(v) for v in software_versions).encode(),
                         institution_name=text(institution_name), station_name=text(station_name))
    encode = lambda path: None if path is None else os.fsencode(path)
    error = ctypes.create_string_buffer(1024)
    status = HOST.LesionHostWriteDicomResults(
        image._handle, points.ctypes.data, len(points), source, ctypes.byref(record),
        ctypes.byref(choice), None if review_record is None else ctypes.byref(review_record),
        ctypes.byref(identity), encode(sr), encode(seg), error, len(error))
    if status == _host.E_INPUT:
        raise ValueError(error.value.decode(errors="replace"))
    _host.check(status, "LesionHostWriteDicomResults")
