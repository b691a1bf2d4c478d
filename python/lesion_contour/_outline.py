"""outline() and mask(): numpy arrays in, the library's outline out."""
from __future__ import annotations

import operator
from collections.abc import Sequence
from typing import Union

import numpy as np
import numpy.typing as npt

from . import _library
from ._fill import fill_outline

__all__ = ["outline", "mask", "working_size", "MAX_WORKING_PIXELS"]

Roi = Union[Sequence[int], npt.NDArray[np.integer]]
# A uint8 array: lists and arrays of other dtypes are refused (TypeError), so
# the annotation does not promise numpy's ArrayLike.
Image = npt.NDArray[np.uint8]

#: The largest working image (columns x rows) the library segments.
MAX_WORKING_PIXELS = 262_144
_MIN_WORKING_ROWS = 3
_BAND = (60, 139)
_WORKING_WIDTH = 102
_INT32_MAX = 2**31 - 1


def working_size(width: int, height: int) -> tuple[int, int]:
    """The size (columns, rows) of the image the library works on.

    A rectangle between 60 and 139 columns wide is used as it is; any other is
    scaled to 102 columns, its height in proportion (single precision, rounded
    half to even, as the library computes it).

    Parameters
    ----------
    width, height : int
        The rectangle's size in pixels, both positive.

    Returns
    -------
    tuple of int
        Working columns and rows.

    Examples
    --------
    >>> from lesion_contour import working_size
    >>> working_size(216, 124)
    (102, 59)
    >>> working_size(100, 80)
    (100, 80)
    """
    if width <= 0 or height <= 0:
        raise ValueError(f"the rectangle's width and height must be positive, got {width} x {height}")
    if _BAND[0] <= width <= _BAND[1]:
        return width, height
    ratio = np.float32(_WORKING_WIDTH / float(np.float32(width)))
    rows = np.float32(height) * ratio
    # Far past the limit: no 32-bit row count, so report a size over it.
    if not rows < np.float32(2**31):
        return _WORKING_WIDTH, _INT32_MAX
    return _WORKING_WIDTH, int(np.rint(rows))


def outline(image: Image, roi: Roi) -> np.ndarray:
    """Outline the lesion inside a rectangle of an ultrasound image.

    Parameters
    ----------
    image : numpy.ndarray of uint8
        The whole image: H x W grey, or H x W x 3 (blue, green, red) or
        H x W x 4 (blue, green, red and an ignored fourth byte), the channel
        order OpenCV reads images in. Any strides; a non-contiguous array is
        copied before the call.
    roi : sequence of four int
        The rectangle around the lesion, ``(x, y, width, height)`` in pixels
        of the image; it must lie wholly inside the image.

    Returns
    -------
    numpy.ndarray of int32, shape (N, 2)
        The outline's boundary pixels, columns x and y in coordinates of the
        whole image, in the library's order (one closed 8-connected chain).
        A rectangle in which the library finds no region gives the single
        point ``(x, y)``, the rectangle's corner. A rectangle it cannot
        segment at all (for example one of a single grey level) gives an
        empty (0, 2) array, as ``skimage.measure.find_contours`` and
        ``cv2.findContours`` give no contour.

    Raises
    ------
    TypeError
        If `image` is not of dtype uint8, or `roi` is not four integers.
    ValueError
        If `image` has the wrong number of dimensions or channels, or is empty;
        if `roi` has not four values, is empty or does not lie inside the
        image; or if the library would refuse the rectangle for its size (a
        working image over 262,144 pixels or under 3 rows, see
        :func:`working_size`).

    Notes
    -----
    The library is called without the GIL: calls from several threads run
    in parallel and give the results of the same calls on one thread.

    Examples
    --------
    >>> import numpy as np
    >>> import lesion_contour
    >>> yy, xx = np.mgrid[:120, :160]
    >>> lesion = ((xx - 80) / 30.0) ** 2 + ((yy - 60) / 20.0) ** 2 < 1
    >>> image = np.where(lesion, 40, 200).astype(np.uint8)
    >>> points = lesion_contour.outline(image, (30, 20, 100, 80))
    >>> points.dtype, points.shape[1]
    (dtype('int32'), 2)
    >>> bool(points[:, 0].min() >= 30 and points[:, 0].max() < 130)
    True
    """
    pixels = _checked_image(image)
    x, y, width, height = _checked_roi(roi, pixels.shape)
    _check_work(width, height)

    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    rect = _library.RoiRect(x, y, width, height)
    # The library's contract: room for width * height records. np.empty
    # leaves the pages untouched, and the library writes only what it returns.
    capacity = width * height
    buffer = np.empty((capacity, 2), dtype=np.int32)
    count = _library.contour_detect(
        pixels.ctypes.data, channels, pixels.shape[1], pixels.shape[0], rect, buffer.ctypes.data
    )
    if count < 0 or count > capacity:
        raise RuntimeError(f"ContourDetectKRV returned {count} for room of {capacity} points")
    return buffer[:count].copy()


def mask(image: Image, roi: Roi) -> np.ndarray:
    """The lesion's region: the outline filled, as a mask of the image's size.

    Parameters
    ----------
    image : numpy.ndarray of uint8
        As for :func:`outline`.
    roi : sequence of four int
        As for :func:`outline`.

    Returns
    -------
    numpy.ndarray of bool, shape ``image.shape[:2]``
        True on and inside the outline: the mask the command line's
        ``segment --mask`` and ``evaluate`` draw (``cv2.drawContours`` with
        ``FILLED`` and ``LINE_8``), pixel for pixel. All False when
        :func:`outline` gives no point.

    Raises
    ------
    TypeError, ValueError
        As for :func:`outline`.

    See Also
    --------
    outline : the outline points.
    fill_outline : the same drawing for an outline already at hand.

    Examples
    --------
    >>> import numpy as np
    >>> import lesion_contour
    >>> yy, xx = np.mgrid[:120, :160]
    >>> lesion = ((xx - 80) / 30.0) ** 2 + ((yy - 60) / 20.0) ** 2 < 1
    >>> image = np.where(lesion, 40, 200).astype(np.uint8)
    >>> region = lesion_contour.mask(image, (30, 20, 100, 80))
    >>> region.shape, region.dtype, bool(region[60, 80])
    ((120, 160), dtype('bool'), True)
    """
    pixels = np.asarray(image)
    return fill_outline(outline(pixels, roi), pixels.shape[:2])


def _checked_image(image: Image) -> np.ndarray:
    pixels = np.asarray(image)
    if pixels.dtype != np.uint8:
        raise TypeError(f"image must be of dtype uint8, got {pixels.dtype}")
    if pixels.ndim == 3:
        if pixels.shape[2] not in (3, 4):
            raise ValueError(
                f"image must have 3 (blue, green, red) or 4 channels, got {pixels.shape[2]}"
            )
    elif pixels.ndim != 2:
        raise ValueError(
            f"image must be 2-D (grey) or 3-D (H x W x 3 or 4), got {pixels.ndim} dimensions"
        )
    rows, cols = pixels.shape[:2]
    if rows == 0 or cols == 0:
        raise ValueError(f"image is empty ({cols} x {rows})")
    if rows > _INT32_MAX or cols > _INT32_MAX:
        raise ValueError(f"image of {cols} x {rows} is too large for the library's 32-bit sizes")
    # The library takes rows without padding, one pixel after another.
    return np.ascontiguousarray(pixels)


def _checked_roi(roi: Roi, shape: tuple[int, ...]) -> tuple[int, int, int, int]:
    try:
        values = list(roi)
    except TypeError:
        raise TypeError(
            f"roi must be a sequence of four integers (x, y, width, height), got {type(roi).__name__}"
        ) from None
    if len(values) != 4:
        raise ValueError(f"roi must have four values (x, y, width, height), got {len(values)}")
    numbers = []
    for name, value in zip(("x", "y", "width", "height"), values):
        if isinstance(value, (bool, np.bool_)):
            raise TypeError(f"roi {name} must be an integer, got a bool")
        try:
            numbers.append(operator.index(value))
        except TypeError:
            raise TypeError(f"roi {name} must be an integer, got {type(value).__name__}") from None
    x, y, width, height = numbers
    if width <= 0 or height <= 0:
        raise ValueError(f"roi {x},{y},{width},{height} is empty: width and height must be positive")
    rows, cols = shape[:2]
    if x < 0 or y < 0 or x + width > cols or y + height > rows:
        raise ValueError(f"roi {x},{y},{width},{height} does not lie inside the {cols} x {rows} image")
    return x, y, width, height


def _check_work(width: int, height: int) -> None:
    cols, rows = working_size(width, height)
    if cols * rows > MAX_WORKING_PIXELS:
        raise ValueError(
            f"roi of {width} x {height} is too large for the library: its working image would be "
            f"{cols} x {rows} = {cols * rows:,} pixels, over the limit of {MAX_WORKING_PIXELS:,}"
        )
    if rows < _MIN_WORKING_ROWS:
        raise ValueError(
            f"roi of {width} x {height} is too flat for the library: its working image would be "
            f"{cols} x {rows}, under {_MIN_WORKING_ROWS} rows"
        )
