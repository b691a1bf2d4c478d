"""outline(), mask() and measure() give the command-line tool's results."""
import json
import re
import subprocess

import numpy as np
import pytest

import lesion_contour
from conftest import CLI, EXAMPLES, REPO, case_params, present, read_image


@pytest.mark.parametrize("case", case_params())
def test_outline_is_the_librarys(case, reference):
    case = present(case)
    points = lesion_contour.outline(read_image(case.image), case.roi)
    assert points.dtype == np.int32 and points.ndim == 2 and points.shape[1] == 2
    np.testing.assert_array_equal(points, reference(case).points)


@pytest.mark.parametrize("case", case_params())
def test_mask_is_the_tools_filled_drawing(case, reference):
    case = present(case)
    image = read_image(case.image)
    region = lesion_contour.mask(image, case.roi)
    assert region.dtype == bool and region.shape == image.shape[:2]
    expected = reference(case).mask
    assert np.array_equal(region, expected), (
        f"{np.count_nonzero(region != expected)} pixels differ from the tool's mask")


@pytest.mark.parametrize("case", case_params())
def test_measure_is_the_tools(case, reference):
    case = present(case)
    # Equal to the last bit: the JSON's numbers read back are the doubles written.
    measured = lesion_contour.measure(read_image(case.image), case.roi)
    assert measured.pop("descriptors") == reference(case).descriptors
    assert measured == reference(case).measurements


@pytest.mark.parametrize("spacing, option", [(0.1, "0.1"), ((0.08, 0.12), "0.08,0.12")])
def test_measure_in_millimetres_is_the_tools(spacing, option, tmp_path):
    case = EXAMPLES[0]
    out = tmp_path / "m.json"
    subprocess.run([str(CLI), "segment", str(case.image), "--roi", ",".join(map(str, case.roi)),
                    "--pixel-spacing", option, "--json", str(out)], check=True, capture_output=True)
    measured = lesion_contour.measure(read_image(case.image), case.roi, pixel_spacing=spacing)
    doc = json.loads(out.read_text())
    assert measured.pop("descriptors") == doc["descriptors"]
    assert measured == doc["measurements"]
    assert "long_axis_mm" in measured


@pytest.mark.parametrize("spacing, error", [
    (0, ValueError), (-1, ValueError), ((0.1, 0.2, 0.3), ValueError), (float("nan"), ValueError),
    ((0.1, float("inf")), ValueError), ((0.1,), ValueError),
    # Text is not read as a number ('12' is no 12 mm), nor a bool as 1.
    ("12", TypeError), ("a", TypeError), (True, TypeError), ((0.1, "0.2"), TypeError), (object(), TypeError),
])
def test_measure_refuses_a_spacing_that_is_no_length(spacing, error):
    case = EXAMPLES[0]
    with pytest.raises(error, match="pixel_spacing"):
        lesion_contour.measure(read_image(case.image), case.roi, pixel_spacing=spacing)


def _layouts(bgr):
    """The same pixels in every layout a caller may hand over."""
    rng = np.random.default_rng(5)
    fourth = rng.integers(0, 256, bgr.shape[:2], dtype=np.uint8)
    padded = np.zeros((bgr.shape[0] + 4, bgr.shape[1] + 6, 3), np.uint8)
    padded[2:-2, 3:-3] = bgr
    flipped = np.ascontiguousarray(bgr[::-1, ::-1])[::-1, ::-1]
    return {
        "bgra, fourth byte ignored": np.dstack([bgr, fourth]),
        "view into a larger array": padded[2:-2, 3:-3],
        "Fortran order": np.asfortranarray(bgr),
        "negative strides": flipped,
        "read-only": np.frombuffer(bgr.tobytes(), np.uint8).reshape(bgr.shape),
    }


def test_every_layout_gives_the_same_outline(reference):
    case = EXAMPLES[0]
    bgr = read_image(case.image)
    expected = reference(case).points
    for name, image in _layouts(bgr).items():
        before = image.copy()
        np.testing.assert_array_equal(lesion_contour.outline(image, case.roi), expected, err_msg=name)
        np.testing.assert_array_equal(image, before, err_msg=f"{name}: the image was changed")


def test_grey_image_is_the_colour_one_with_equal_channels():
    case = EXAMPLES[1]
    grey = read_image(case.image)[..., 1]
    roi = [int(v) for v in np.array(case.roi)]  # any sequence of four integers
    np.testing.assert_array_equal(
        lesion_contour.outline(grey, np.array(roi)),
        lesion_contour.outline(np.dstack([grey, grey, grey]), tuple(roi)))


def test_rectangle_it_cannot_segment_gives_no_outline():
    # A single grey level leaves the library nothing to segment: its 0.
    image = np.full((80, 120), 128, np.uint8)
    points = lesion_contour.outline(image, (10, 10, 90, 60))
    assert points.shape == (0, 2) and points.dtype == np.int32
    region = lesion_contour.mask(image, (10, 10, 90, 60))
    assert region.shape == (80, 120) and not region.any()


def test_version_is_the_librarys():
    found = re.search(r"project\(lesion_contour VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text())
    assert lesion_contour.__version__ == found.group(1)
