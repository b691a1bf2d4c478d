"""The region an outline encloses, drawn as the command-line tool draws it.

The tool fills an outline with OpenCV's ``drawContours`` (``FILLED``,
``LINE_8``): the closed polyline is drawn with 8-connected lines, then the
scanlines between pairs of polygon edges are filled (even-odd rule) in 16.16
fixed point. This module repeats that integer arithmetic in numpy, so that
:func:`fill_outline` gives the tool's mask pixel for pixel without OpenCV.
"""
from __future__ import annotations

import numpy as np
import numpy.typing as npt

__all__ = ["fill_outline"]

_SHIFT = 16  # fixed-point fraction bits of the scanline fill
_ROUND_UP = (1 << _SHIFT) - 1


def fill_outline(points: npt.ArrayLike, shape: tuple[int, ...]) -> np.ndarray:
    """Fill a closed outline into a boolean mask.

    Parameters
    ----------
    points : array_like of int, shape (N, 2)
        Outline points, columns x and y, in order; the last point joins the
        first. Every point must lie inside `shape`.
    shape : tuple of int
        Shape of the mask; only the first two values (rows, columns) count, so
        an image's ``shape`` may be passed as it is.

    Returns
    -------
    numpy.ndarray of bool, shape ``shape[:2]``
        True on the outline and inside it. All False for an empty outline; a
        single point gives that one pixel.

    Raises
    ------
    ValueError
        If `points` is not of shape (N, 2), or a point lies outside the mask.
    TypeError
        If `points` are not integers.

    Notes
    -----
    The result is the mask ``lesion-contour segment --mask`` writes for the
    same outline: boundary pixels included, holes left by a self-touching
    outline filled by the even-odd rule.

    Examples
    --------
    >>> import numpy as np
    >>> from lesion_contour import fill_outline
    >>> square = [(1, 1), (3, 1), (3, 3), (1, 3)]
    >>> fill_outline(square, (5, 5)).astype(int)
    array([[0, 0, 0, 0, 0],
           [0, 1, 1, 1, 0],
           [0, 1, 1, 1, 0],
           [0, 1, 1, 1, 0],
           [0, 0, 0, 0, 0]])
    """
    pts = np.asarray(points)
    if pts.size == 0:
        pts = pts.reshape(0, 2)
    if pts.ndim != 2 or pts.shape[1] != 2:
        raise ValueError(f"points must have shape (N, 2), got {pts.shape}")
    if pts.size and not np.issubdtype(pts.dtype, np.integer):
        raise TypeError(f"points must be integers, got dtype {pts.dtype}")
    if len(shape) < 2:
        raise ValueError(f"shape must have at least two values (rows, columns), got {shape!r}")
    rows, cols = int(shape[0]), int(shape[1])
    if rows < 0 or cols < 0:
        raise ValueError(f"shape must not be negative, got {shape!r}")
    mask = np.zeros((rows, cols), dtype=bool)
    if len(pts) == 0:
        return mask
    pts = pts.astype(np.int64)
    x, y = pts[:, 0], pts[:, 1]
    if x.min() < 0 or y.min() < 0 or x.max() >= cols or y.max() >= rows:
        raise ValueError(f"every point must lie inside the {cols} x {rows} mask")

    # Segment i runs from point i - 1 to point i; the first closes the outline.
    x0, y0 = np.roll(x, 1), np.roll(y, 1)
    _draw_segments(mask, x0, y0, x, y)
    _fill_scanlines(mask, x0, y0, x, y)
    return mask


def _draw_segments(mask: np.ndarray, x0, y0, x1, y1) -> None:
    # Neighbouring points (the usual case for an outline) need no line: both
    # ends are the whole line.
    mask[y1, x1] = True
    mask[y0, x0] = True
    long = np.flatnonzero(np.maximum(np.abs(x1 - x0), np.abs(y1 - y0)) > 1)
    for i in long:
        xs, ys = _line_pixels(int(x0[i]), int(y0[i]), int(x1[i]), int(y1[i]))
        mask[ys, xs] = True


def _line_pixels(xa: int, ya: int, xb: int, yb: int) -> tuple[np.ndarray, np.ndarray]:
    """Pixels of an 8-connected line, walked as OpenCV walks it.

    The walk goes from the left end (ties: as given), one pixel along the
    longer axis per step, with a step along the shorter axis whenever the
    error term is negative before the step.
    """
    if xb < xa:
        xa, ya, xb, yb = xb, yb, xa, ya
    dx, dy = xb - xa, yb - ya
    ystep = -1 if dy < 0 else 1
    dy = abs(dy)
    steep = dy > dx
    major, minor = (dy, dx) if steep else (dx, dy)
    err = major - 2 * minor
    xs = np.empty(major + 1, dtype=np.int64)
    ys = np.empty(major + 1, dtype=np.int64)
    px, py = xa, ya
    for k in range(major + 1):
        xs[k], ys[k] = px, py
        side = err < 0
        err -= 2 * minor
        if side:
            err += 2 * major
        if steep:
            py += ystep
            px += side
        else:
            px += 1
            py += ystep if side else 0
    return xs, ys


def _fill_scanlines(mask: np.ndarray, x0, y0, x1, y1) -> None:
    rows, cols = mask.shape
    # Horizontal segments make no edge.
    keep = y0 != y1
    if np.count_nonzero(keep) < 2:
        return
    x0, y0, x1, y1 = x0[keep], y0[keep], x1[keep], y1[keep]
    # Slope in 16.16 fixed point, the quotient truncated towards zero as C does.
    num, den = (x1 - x0) << _SHIFT, y1 - y0
    step = np.abs(num) // np.abs(den) * np.sign(num) * np.sign(den)
    down = y0 < y1
    top = np.where(down, y0, y1)
    bottom = np.where(down, y1, y0)
    start = np.where(down, x0, x1) << _SHIFT

    # An edge covers rows top .. bottom - 1; its x on row top + k is
    # start + k * step (what repeated addition gives, exactly).
    lengths = bottom - top
    edge = np.repeat(np.arange(len(lengths)), lengths)
    k = np.arange(len(edge)) - np.repeat(np.cumsum(lengths) - lengths, lengths)
    ys = top[edge] + k
    xs = start[edge] + k * step[edge]

    # On each row the edges crossing it, in order of x, pair up into spans;
    # a closed outline crosses every row an even number of times.
    order = np.lexsort((xs, ys))
    ys, xs = ys[order], xs[order]
    span_rows = ys[0::2]
    left = (xs[0::2] + _ROUND_UP) >> _SHIFT
    right = xs[1::2] >> _SHIFT
    left = np.maximum(left, 0)
    right = np.minimum(right, cols - 1)
    ok = (left <= right) & (span_rows >= 0) & (span_rows < rows)
    span_rows, left, right = span_rows[ok], left[ok], right[ok]
    marks = np.zeros((rows, cols + 1), dtype=np.int32)
    np.add.at(marks, (span_rows, left), 1)
    np.add.at(marks, (span_rows, right + 1), -1)
    mask |= np.cumsum(marks, axis=1)[:, :cols] > 0
