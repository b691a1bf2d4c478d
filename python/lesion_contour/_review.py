"""review(): how likely an outline is wrong, from the host library."""
from __future__ import annotations

import ctypes
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from . import _host, _library
from ._outline import _LIBRARY_OUTLINE, Roi, _checked_roi, _pixels_of

__all__ = ["review", "Review"]


@dataclass(frozen=True)
class Review:
    """The review of an outline.

    Attributes
    ----------
    score : float
        In [0, 1], higher meaning more likely wrong (a Dice below 0.7 against
        an expert's outline).
    flag : bool
        Whether the outline is likely wrong.
    reasons : tuple of str
        When flagged, what drove it, strongest first, in a clinician's
        words: "outline does not fit the rectangle", "lesion not separated
        from its surroundings", "dark region goes on past the outline",
        "lesion hardly darker than its surroundings" or "no outline found";
        else empty.
    signals : dict
        The numbers the score combines, by name: ``ellipse_fit``,
        ``separability``, ``ring_vs_rest`` and ``contrast`` (docs/review.md
        says what each measures).
    """

    score: float
    flag: bool
    reasons: tuple
    signals: dict


def review(image, roi: Roi, outline: npt.ArrayLike = None) -> Review:
    """Review an outline: the score, flag and reasons ``lesion-contour segment`` prints.

    Parameters
    ----------
    image : numpy.ndarray of uint8, or DicomImage
        As for :func:`outline`, or a frame :func:`read_dicom` read.
    roi : sequence of four int
        The rectangle the outline was found in, as for :func:`outline`.
    outline : array_like of int, shape (N, 2), optional
        The outline: as :func:`outline` returns it for `image` and `roi`, or
        one the user corrected (as ``segment --outline`` takes it); None:
        the library's, outlined here. An empty one (no outline) scores 1,
        flagged for "no outline found". The review looks inside `roi`: what
        a corrected outline encloses outside it is not seen.

    Returns
    -------
    Review

    Raises
    ------
    TypeError, ValueError
        As for :func:`outline`; ValueError also for an outline that is not
        N x 2 integers.

    Examples
    --------
    >>> import numpy as np
    >>> import lesion_contour
    >>> yy, xx = np.mgrid[:120, :160]
    >>> lesion = ((xx - 80) / 30.0) ** 2 + ((yy - 60) / 20.0) ** 2 < 1
    >>> image = np.where(lesion, 40, 200).astype(np.uint8)
    >>> roi = (30, 20, 100, 80)
    >>> r = lesion_contour.review(image, roi, lesion_contour.outline(image, roi))
    >>> r.flag, r.reasons
    (False, ())
    >>> lesion_contour.review(image, roi, np.empty((0, 2), np.int32)).reasons
    ('no outline found',)
    """
    pixels = _pixels_of(image)[0]
    x, y, width, height = _checked_roi(roi, pixels.shape)
    points = np.asarray(_LIBRARY_OUTLINE(pixels, roi) if outline is None else outline)
    if points.size == 0:
        points = np.empty((0, 2), dtype=np.int32)
    if points.ndim != 2 or points.shape[1] != 2 or not np.issubdtype(points.dtype, np.integer):
        raise ValueError(f"the outline must be N x 2 integers, got shape {points.shape} of {points.dtype}")
    points = np.ascontiguousarray(points, dtype=np.int32)
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    out = _host.Review()
    _host.check(
        _host.HOST.LesionHostReviewOutline(
            pixels.ctypes.data, channels, pixels.shape[1], pixels.shape[0],
            ctypes.byref(_library.RoiRect(x, y, width, height)), points.ctypes.data, len(points),
            ctypes.byref(out)),
        "LesionHostReviewOutline")
    return Review(
        score=float(out.score),
        flag=bool(out.flag),
        reasons=tuple(_host.reason_text(out.reasons[i]) for i in range(out.reason_count)),
        signals=dict(zip(_host.signal_names(), (float(v) for v in out.signals))),
    )
