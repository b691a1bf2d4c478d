"""PixelSpacing: millimetres per pixel and where they come from, the one
type that :func:`measure`, :meth:`DicomImage.pixel_spacing` and
:func:`write_dicom_results` take and give."""
from __future__ import annotations

import math
import numbers
from typing import NamedTuple, Optional

import numpy as np

#: The sources a spacing may have, as the outline document names them.
SOURCES = ("ultrasound_region", "user", "none")


class PixelSpacing(NamedTuple):
    """Where an outline's millimetres come from: ``source`` is
    "ultrasound_region" (the scanner's calibration), "user" or "none";
    ``mm`` (x, y) millimetres per pixel along the columns and the rows, or
    None (exactly when the source is "none"); ``reason`` a sentence or None.

    Wherever a spacing is taken, a number (square pixels) or an ``(x, y)``
    pair of numbers stands for ``PixelSpacing("user", (x, y), None)``.
    """

    source: str
    mm: Optional[tuple[float, float]]
    reason: Optional[str]


def _refused_value(value: object) -> bool:
    return isinstance(value, (str, bytes, bool, np.bool_)) or not isinstance(value, numbers.Real)


def millimetres(value: object, what: str) -> tuple[float, float]:
    """`value` (a number, or a pair of numbers) as (x, y) millimetres per pixel."""
    if isinstance(value, numbers.Real) and not _refused_value(value):
        values = (value, value)
    elif isinstance(value, (str, bytes)):
        raise TypeError(f"{what} must be millimetres per pixel as numbers, not text: got {value!r}")
    else:
        try:
            values = tuple(value)
        except TypeError:
            raise TypeError(f"{what} must be millimetres per pixel: a number or (x, y), got "
                            f"{type(value).__name__}") from None
        if len(values) != 2:
            raise ValueError(f"{what} must be one number or two (x, y), got {len(values)} values")
        for v in values:
            if _refused_value(v):
                raise TypeError(f"{what} must be millimetres per pixel as numbers, got {v!r}")
    x, y = float(values[0]), float(values[1])
    if not (math.isfinite(x) and math.isfinite(y) and x > 0 and y > 0):
        raise ValueError(f"{what} must be positive, finite millimetres per pixel, got {x} x {y}")
    return x, y


def as_pixel_spacing(value: object, what: str = "pixel_spacing") -> Optional[PixelSpacing]:
    """`value` as a PixelSpacing: None stays None, a PixelSpacing is checked,
    a number or pair is the user's."""
    if value is None:
        return None
    if isinstance(value, PixelSpacing):
        if value.source not in SOURCES:
            raise ValueError(f"{what}.source must be one of {', '.join(SOURCES)}, got {value.source!r}")
        if (value.mm is None) != (value.source == "none"):
            raise ValueError(f"{what}: a source {value.source!r} " +
                             ("has millimetres" if value.source != "none" else "has none") +
                             f", got mm={value.mm!r}")
        if value.reason is not None and not isinstance(value.reason, str):
            raise TypeError(f"{what}.reason must be text or None, got {type(value.reason).__name__}")
        mm = None if value.mm is None else millimetres(value.mm, f"{what}.mm")
        return PixelSpacing(value.source, mm, value.reason)
    return PixelSpacing("user", millimetres(value, what), None)
