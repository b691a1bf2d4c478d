"""Every wrong input is refused with the problem named, before the library
is called."""
import numpy as np
import pytest

import lesion_contour
from lesion_contour import _library

GREY = np.zeros((100, 120), np.uint8)
ROI = (10, 10, 80, 60)


@pytest.fixture
def library_calls(monkeypatch):
    """Stands in for the library: records calls, finds nothing."""
    calls = []

    def fake(pixels, channels, width, height, roi, contour):
        calls.append((channels, width, height, roi.x, roi.y, roi.width, roi.height))
        return 0

    monkeypatch.setattr(_library, "contour_detect", fake)
    return calls


BAD_IMAGES = [
    ("float", GREY.astype(np.float32), TypeError, "dtype uint8, got float32"),
    ("int16", GREY.astype(np.int16), TypeError, "dtype uint8, got int16"),
    ("bool", GREY.astype(bool), TypeError, "dtype uint8, got bool"),
    ("list of ints", [[0, 1], [2, 3]], TypeError, "dtype uint8"),
    ("1-D", np.zeros(100, np.uint8), ValueError, "got 1 dimensions"),
    ("4-D", np.zeros((2, 100, 120, 3), np.uint8), ValueError, "got 4 dimensions"),
    ("2 channels", np.zeros((100, 120, 2), np.uint8), ValueError, "got 2"),
    ("5 channels", np.zeros((100, 120, 5), np.uint8), ValueError, "got 5"),
    ("no rows", np.zeros((0, 120), np.uint8), ValueError, "image is empty"),
    ("no columns", np.zeros((100, 0, 3), np.uint8), ValueError, "image is empty"),
]

BAD_ROIS = [
    ("three values", (10, 10, 80), ValueError, "four values"),
    ("five values", (10, 10, 80, 60, 1), ValueError, "four values"),
    ("not a sequence", 42, TypeError, "sequence of four integers"),
    ("None", None, TypeError, "sequence of four integers"),
    ("float", (10.0, 10, 80, 60), TypeError, "roi x must be an integer, got float"),
    ("numpy float", np.array([10, 10, 80.5, 60]), TypeError, "roi x must be an integer"),
    ("bool", (10, True, 80, 60), TypeError, "roi y must be an integer, got a bool"),
    ("string", "1234", TypeError, "must be an integer, got str"),
    ("a set", {10, 20, 80, 60}, TypeError, "ordered sequence of four integers"),
    ("a dict", {"x": 10, "y": 10, "width": 80, "height": 60}, TypeError, "ordered sequence"),
    ("zero width", (10, 10, 0, 60), ValueError, "is empty"),
    ("negative height", (10, 10, 80, -1), ValueError, "is empty"),
    ("left of the image", (-1, 10, 80, 60), ValueError, "does not lie inside the 120 x 100 image"),
    ("above the image", (10, -1, 80, 60), ValueError, "does not lie inside"),
    ("past the right edge", (41, 10, 80, 60), ValueError, "does not lie inside"),
    ("past the bottom edge", (10, 41, 80, 60), ValueError, "does not lie inside"),
    ("past 32 bits", (10, 10, 2**31, 60), ValueError, "does not lie inside"),
]


@pytest.mark.parametrize("function", [lesion_contour.outline, lesion_contour.mask])
@pytest.mark.parametrize(
    "image, roi, error, words",
    [pytest.param(image, ROI, error, words, id=f"image {name}") for name, image, error, words in BAD_IMAGES]
    + [pytest.param(GREY, roi, error, words, id=f"roi {name}") for name, roi, error, words in BAD_ROIS])
def test_bad_input_is_refused_before_the_call(function, image, roi, error, words, library_calls):
    with pytest.raises(error, match=words):
        function(image, roi)
    assert library_calls == []


# Rectangles the library refuses for the size of its working image; each
# beside the nearest one it takes.
SIZE_LIMITS = [
    # in the band, unscaled: 139 x 1885 = 262,015 pixels; 139 x 1886 = 262,154
    ((139, 1885), (139, 1886), "139 x 1886 = 262,154 pixels"),
    # scaled to 102 columns: 30 x 756 gives 102 x 2570; 30 x 757 gives 102 x 2574
    ((30, 756), (30, 757), "102 x 2574 = 262,548 pixels"),
    # shrunk under 3 rows: 204 x 6 gives 102 x 3; 204 x 5 gives 102 x 2 (2.5, half to even)
    ((204, 6), (204, 5), "102 x 2, under 3 rows"),
]


@pytest.mark.parametrize("taken, refused, words", SIZE_LIMITS, ids=lambda v: str(v))
def test_working_image_limits(taken, refused, words, library_calls):
    image = np.zeros((2000, 2000), np.uint8)
    lesion_contour.outline(image, (0, 0) + taken)
    assert len(library_calls) == 1
    with pytest.raises(ValueError, match=words):
        lesion_contour.outline(image, (0, 0) + refused)
    assert len(library_calls) == 1


def _speckled_lesion(width, height):
    rng = np.random.default_rng(7)
    image = (150 + rng.integers(0, 60, (height, width))).astype(np.uint8)
    yy, xx = np.mgrid[:height, :width]
    inside = ((xx - width / 2) / max(width / 4, 1)) ** 2 + ((yy - height / 2) / max(height / 4, 1)) ** 2 < 1
    image[inside] = 35
    return image


@pytest.mark.parametrize("taken, refused, words", SIZE_LIMITS, ids=lambda v: str(v))
def test_working_image_limits_are_the_librarys(taken, refused, words):
    # The package's own check must draw the line where the library does:
    # called directly, the library outlines the rectangle the package takes
    # and refuses (returns 0 for) the one beside it that the package refuses.
    for size, outlined in ((taken, True), (refused, False)):
        image = _speckled_lesion(*size)
        buffer = np.empty((size[0] * size[1], 2), np.int32)
        count = _library.contour_detect(
            image.ctypes.data, 1, size[0], size[1], _library.RoiRect(0, 0, *size), buffer.ctypes.data
        )
        assert (count > 0) == outlined, (size, count)


@pytest.mark.parametrize("size", [(1, 4000), (2, 20000)])
def test_thin_tall_rectangles_are_refused(size, library_calls):
    image = np.zeros((size[1], size[0]), np.uint8)
    with pytest.raises(ValueError, match="over the limit of 262,144"):
        lesion_contour.outline(image, (0, 0) + size)
    assert library_calls == []


@pytest.mark.parametrize(
    "size, working",
    [
        # the band 60..139 is used unscaled; its neighbours are scaled to 102 columns
        ((60, 45), (60, 45)), ((139, 200), (139, 200)), ((59, 40), (102, 69)), ((140, 100), (102, 73)),
        # single-precision products on .5 go to the even height
        ((200, 150), (102, 76)), ((400, 300), (102, 76)), ((204, 51), (102, 26)), ((204, 3), (102, 2)),
        ((30, 20), (102, 68)), ((1000, 4), (102, 0)), ((1000, 5), (102, 1)),
    ],
)
def test_working_size(size, working):
    assert lesion_contour.working_size(*size) == working
    assert lesion_contour.working_size(np.int64(size[0]), np.int32(size[1])) == working


# What outline() refuses as a rectangle's size, working_size() refuses too.
@pytest.mark.parametrize(
    "size, error, words",
    [
        ((1.5, 2), TypeError, "width must be an integer, got float"),
        ((200, 2.0), TypeError, "height must be an integer, got float"),
        ((True, 2), TypeError, "width must be an integer, got a bool"),
        ((2**40, 1), ValueError, "does not fit the library's 32-bit sizes"),
        ((100, 2**31), ValueError, "32-bit"),
        ((0, 5), ValueError, "must be positive"),
    ],
    ids=lambda v: str(v),
)
def test_working_size_refuses_what_outline_refuses(size, error, words):
    with pytest.raises(error, match=words):
        lesion_contour.working_size(*size)


def test_library_result_out_of_range_is_an_error(monkeypatch):
    monkeypatch.setattr(_library, "contour_detect", lambda *args: 80 * 60 + 1)
    with pytest.raises(RuntimeError, match="returned 4801 for room of 4800"):
        lesion_contour.outline(GREY, ROI)
