"""The DICOM results of an outline: a measurement report and a segmentation,
written by the host library (the command line's own writer)."""
from __future__ import annotations

import ctypes
import os

import numpy as np
import numpy.typing as npt

from . import _host


def write_dicom_results(source, outline: npt.ArrayLike, measurements: dict, *, frame: int = 1,
                        sr=None, seg=None, spacing_source: str = "none", spacing_reason: str | None = None,
                        review: dict | None = None) -> None:
    """Write a DICOM measurement report and/or segmentation of an outline.

    Parameters
    ----------
    source : str or os.PathLike
        The DICOM image the outline was drawn on; both results refer to it
        and are filed in its study.
    outline : array_like of int, shape (N, 2)
        The outline points (x, y) as :func:`outline` gives them; at least 3,
        all inside the image.
    measurements : dict
        As :func:`measure` gives them; ``long_axis_mm``, ``short_axis_mm``
        and ``area_mm2`` go into the report only with a spacing source other
        than ``"none"``.
    frame : int, optional
        The 1-based frame of `source` the outline was drawn on.
    sr, seg : str or os.PathLike, optional
        Where to write the measurement report and the segmentation; at least
        one of them.
    spacing_source : {"none", "ultrasound_region", "user"}
        Where the millimetres per pixel came from.
    spacing_reason : str, optional
        Why there is no spacing, or what a user's spacing overrode.
    review : dict, optional
        ``{"score": float, "flag": bool, "reasons": [str, ...]}``: whether the
        outline was flagged for review and why.

    Raises
    ------
    ValueError
        The source is not a DICOM image or lacks the frame, the outline has
        fewer than 3 points or leaves the image, a file cannot be written
        (the message is the reason, one line), or an argument is malformed.
        Nothing is left half-written.

    Examples
    --------
    >>> lesion_contour.write_dicom_results("us.dcm", points, m, sr="report.dcm",
    ...                                    seg="seg.dcm")  # doctest: +SKIP
    """
    if sr is None and seg is None:
        raise ValueError("write_dicom_results needs sr, seg or both")
    if spacing_source not in _host.SPACING_SOURCES:
        raise ValueError(f"spacing_source must be one of {sorted(_host.SPACING_SOURCES)}, got {spacing_source!r}")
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
    review_record, reasons = None, None
    if review is not None:
        review_record = _host.DicomReview(float(review["score"]), 1 if review["flag"] else 0, 0)
        reasons = "; ".join(review.get("reasons", [])).encode()
    encode = lambda path: None if path is None else os.fsencode(path)
    error = ctypes.create_string_buffer(1024)
    status = _host.HOST.LesionHostWriteDicomResults(
        os.fsencode(source), int(frame), points.ctypes.data, len(points), ctypes.byref(record),
        _host.SPACING_SOURCES[spacing_source], None if spacing_reason is None else spacing_reason.encode(),
        None if review_record is None else ctypes.byref(review_record), reasons,
        encode(sr), encode(seg), error, len(error))
    if status == _host.E_INPUT:
        raise ValueError(error.value.decode(errors="replace"))
    _host.check(status, "LesionHostWriteDicomResults")
