"""outline() and mask(): numpy arrays in, the library's outline out."""
from __future__ import annotations

import ctypes
import operator
from collections.abc import Mapping, Sequence, Set
from typing import Union

import numpy as np
import numpy.typing as npt

from . import _host, _library
from ._spacing import as_pixel_spacing

__all__ = ["outline", "mask", "measure", "fill_outline", "working_size", "MAX_WORKING_PIXELS"]

Roi = Union[Sequence[int], npt.NDArray[np.integer]]
# A uint8 array: lists and arrays of other dtypes are refused (TypeError), so
# the annotation does not promise numpy's ArrayLike.
Image = npt.NDArray[np.uint8]

#: The largest working image (columns x rows) the library segments.
MAX_WORKING_PIXELS = _host.max_working_pixels()
_INT32_MAX = 2**31 - 1


def working_size(width: int, height: int) -> tuple[int, int]:
    """The size (columns, rows) of the image the library works on.

    A rectangle between 60 and 139 columns wide is used as it is; any other is
    scaled to 102 columns, its height in proportion (single precision, rounded
    half to even, as the library computes it). The rule is the library's own,
    asked of the host library.

    Parameters
    ----------
    width, height : int
        The rectangle's size in pixels, both positive and within the
        library's 32-bit sizes.

    Returns
    -------
    tuple of int
        Working columns and rows; rows 2**31 - 1 when the scaled height does
        not fit 32 bits.

    Raises
    ------
    TypeError
        If `width` or `height` is not an integer (a bool is not taken).
    ValueError
        If either is not positive or does not fit 32 bits, as
        :func:`outline` refuses such a rectangle.

    Examples
    --------
    >>> from lesion_contour import working_size
    >>> working_size(216, 124)
    (102, 59)
    >>> working_size(100, 80)
    (100, 80)
    """
    width, height = _integer("width", width), _integer("height", height)
    if width <= 0 or height <= 0:
        raise ValueError(f"the rectangle's width and height must be positive, got {width} x {height}")
    if width > _INT32_MAX or height > _INT32_MAX:
        raise ValueError(f"the rectangle of {width} x {height} does not fit the library's 32-bit sizes")
    size = _host.working_size(width, height)
    return int(size.width), int(size.height)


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
        working image over :data:`MAX_WORKING_PIXELS` pixels or under 3 rows,
        see :func:`working_size`).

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


# The library's outline, for the functions whose parameter of that name is
# an outline given as points.
_LIBRARY_OUTLINE = outline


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


def measure(image, roi: Roi = None, pixel_spacing=None, *, outline: npt.ArrayLike = None) -> dict:
    """The lesion's measurements and proposed descriptors: those ``lesion-contour segment`` reports.

    Parameters
    ----------
    image : numpy.ndarray of uint8, or DicomImage
        As for :func:`outline`, or a frame :func:`read_dicom` read (its
        pixels; and its calibration, see `pixel_spacing`).
    roi : sequence of four int, optional
        As for :func:`outline`: the library outlines the lesion in it.
        Needed unless `outline` is given; with a DicomImage it also chooses
        the file's calibration, as ``segment`` chooses it.
    pixel_spacing : PixelSpacing, number or (x, y), optional
        Millimetres per pixel: a :class:`PixelSpacing` (as
        :meth:`DicomImage.pixel_spacing` gives it; no millimetres when its
        source is "none"), or one positive number for square pixels, or
        ``(x, y)`` (along the columns, along the rows), the user's. Without
        it a DicomImage gives the spacing of its ultrasound region for
        `roi`; any other image has none. With millimetres the millimetre
        fields are added.
    outline : array_like of int, shape (N, 2), optional
        An outline to measure instead of the library's: a corrected one, as
        ``segment --outline`` takes it (at least 3 points, all inside the
        image).

    Returns
    -------
    dict
        The ``measurements`` object of ``segment --json`` for the same image
        and rectangle (or ``segment --outline`` for the same outline), key
        for key, as the host library's measurement table gives it:
        ``area_px``, ``perimeter_px``, ``long_axis_px``,
        ``long_axis_endpoints`` ([[x, y], [x, y]]), ``short_axis_px``,
        ``short_axis_endpoints``, ``width_px``, ``width_endpoints``,
        ``depth_px``, ``depth_endpoints``, ``depth_width_ratio``,
        ``orientation_deg``, ``circularity``, ``solidity`` and, with
        millimetres, ``area_mm2``, ``perimeter_mm``, ``long_axis_mm``,
        ``short_axis_mm``, ``width_mm``, ``depth_mm``; all zeros when the
        library gives no point. Plus ``descriptors``, the document's object
        of that name: the proposed lexicon descriptors ``orientation``
        ("parallel", "not parallel"), ``shape`` ("oval", "round",
        "irregular") and ``margin`` ("circumscribed", "not circumscribed"),
        each a dict of ``value``, ``figure`` (the number it was read from),
        ``figure_text`` and ``rule``; None for an outline that spans no
        width or no depth. Proposals to accept or change, not a diagnosis.

    Raises
    ------
    TypeError, ValueError
        As for :func:`outline`; TypeError for a pixel spacing that is not
        numbers (text is refused, not read) and for neither `roi` nor
        `outline`; ValueError for a spacing that is not one or two positive
        finite numbers, and for an outline that is not N x 2 integers, has
        fewer than 3 points or a point outside the image (the message names
        it).

    Examples
    --------
    >>> import numpy as np
    >>> import lesion_contour
    >>> yy, xx = np.mgrid[:120, :160]
    >>> lesion = ((xx - 80) / 30.0) ** 2 + ((yy - 60) / 20.0) ** 2 < 1
    >>> image = np.where(lesion, 40, 200).astype(np.uint8)
    >>> m = lesion_contour.measure(image, (30, 20, 100, 80), pixel_spacing=0.1)
    >>> round(m["long_axis_mm"] / m["long_axis_px"], 6)
    0.1
    >>> m["descriptors"]["orientation"]["value"], m["descriptors"]["margin"]["value"]
    ('parallel', 'circumscribed')
    >>> lesion_contour.measure(image, outline=[[40, 30], [119, 30], [119, 89], [40, 89]])["area_px"]
    4800
    """
    pixels, dicom = _pixels_of(image)
    spacing = as_pixel_spacing(pixel_spacing)
    if outline is not None:
        points = _given_outline(outline, pixels.shape)
    elif roi is None:
        raise TypeError("measure needs the rectangle to outline the lesion in (roi), or the outline (outline=)")
    else:
        points = np.ascontiguousarray(_LIBRARY_OUTLINE(pixels, roi), dtype=np.int32)
    if spacing is None and dicom is not None and roi is not None:
        spacing = dicom.pixel_spacing(roi)
    mm = None if spacing is None or spacing.mm is None else _host.PixelSpacing(*(float(v) for v in spacing.mm))
    found = _host.describe_outline(pixels, points, mm)
    return {**found["measurements"], "descriptors": found["descriptors"]}


def measured(points: np.ndarray, shape: tuple[int, ...], mm) -> _host.Measurements:
    """The host layer's measurements of `points` (contiguous int32) filled in
    an image of `shape`, with millimetres when `mm` (x, y) is given."""
    rows, cols = shape[:2]
    spacing = None if mm is None else _host.PixelSpacing(float(mm[0]), float(mm[1]))
    m = _host.Measurements()
    _host.check(_host.HOST.LesionHostMeasureOutline(
        points.ctypes.data, len(points), cols, rows,
        None if spacing is None else ctypes.byref(spacing), ctypes.byref(m)), "LesionHostMeasureOutline")
    return m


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
    The filling is the command-line tool's own (OpenCV's ``drawContours``,
    ``FILLED``, ``LINE_8``), called through the host library: the mask
    ``lesion-contour segment --mask`` writes for the same outline, boundary
    pixels included, holes left by a self-touching outline filled by the
    even-odd rule.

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
    if rows > _INT32_MAX or cols > _INT32_MAX or len(pts) > _INT32_MAX:
        raise ValueError(f"shape {shape!r} or {len(pts)} points exceed the host library's 32-bit sizes")
    if len(pts) and (pts[:, 0].min() < 0 or pts[:, 1].min() < 0 or pts[:, 0].max() >= cols
                     or pts[:, 1].max() >= rows):
        raise ValueError(f"every point must lie inside the {cols} x {rows} mask")
    mask = np.zeros((rows, cols), dtype=np.uint8)
    if len(pts) == 0:
        return mask.astype(bool)
    contiguous = np.ascontiguousarray(pts, dtype=np.int32)
    _host.check(_host.HOST.LesionHostFillOutline(contiguous.ctypes.data, len(contiguous), cols, rows,
                                                 mask.ctypes.data), "LesionHostFillOutline")
    return mask != 0


def _pixels_of(image) -> tuple[np.ndarray, object]:
    """The pixels of `image` (checked), and the DicomImage they are of, if any."""
    from ._dicom import DicomImage  # imported here: _dicom uses this module's checks
    if isinstance(image, DicomImage):
        return _checked_image(image.pixels), image
    return _checked_image(image), None


def _given_outline(outline: npt.ArrayLike, shape: tuple[int, ...]) -> np.ndarray:
    """An outline given as points, checked as ``segment --outline`` checks
    one: N x 2 integers, at least 3, each inside an image of `shape`."""
    points = np.asarray(outline)
    if points.ndim != 2 or points.shape[1] != 2 or not np.issubdtype(points.dtype, np.integer):
        raise ValueError(f"the outline must be N x 2 integers (x, y), got shape {points.shape} of {points.dtype}")
    if np.any(points > _INT32_MAX) or np.any(points < -_INT32_MAX - 1):
        raise ValueError("the outline's points must fit 32 bits")
    contiguous = np.ascontiguousarray(points, dtype=np.int32)
    rows, cols = shape[:2]
    problem = _host.outline_problem(contiguous, cols, rows)
    if problem is not None:
        index, message = problem
        raise ValueError(f"outline[{index}]: {message}" if index is not None else message)
    return contiguous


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


def _integer(name: str, value: object) -> int:
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got a bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None


def _checked_roi(roi: Roi, shape: tuple[int, ...]) -> tuple[int, int, int, int]:
    # A set or a mapping has no order of its own to read x, y, width, height in.
    if isinstance(roi, (Set, Mapping)):
        raise TypeError(
            f"roi must be an ordered sequence of four integers (x, y, width, height), got {type(roi).__name__}"
        )
    try:
        values = list(roi)
    except TypeError:
        raise TypeError(
            f"roi must be a sequence of four integers (x, y, width, height), got {type(roi).__name__}"
        ) from None
    if len(values) != 4:
        raise ValueError(f"roi must have four values (x, y, width, height), got {len(values)}")
    x, y, width, height = (_integer(f"roi {name}", v) for name, v in zip(("x", "y", "width", "height"), values))
    if width <= 0 or height <= 0:
        raise ValueError(f"roi {x},{y},{width},{height} is empty: width and height must be positive")
    rows, cols = shape[:2]
    if x < 0 or y < 0 or x + width > cols or y + height > rows:
        raise ValueError(f"roi {x},{y},{width},{height} does not lie inside the {cols} x {rows} image")
    return x, y, width, height


def _check_work(width: int, height: int) -> None:
    size = _host.working_size(width, height)
    cols, rows = int(size.width), int(size.height)
    if size.reason == _host.SIZE_TOO_LARGE:
        raise ValueError(
            f"roi of {width} x {height} is too large for the library: its working image would be "
            f"{cols} x {rows} = {cols * rows:,} pixels, over the limit of {size.max_pixels:,}"
        )
    if size.reason == _host.SIZE_TOO_FLAT:
        raise ValueError(
            f"roi of {width} x {height} is too flat for the library: its working image would be "
            f"{cols} x {rows}, under {size.min_rows} rows"
        )
