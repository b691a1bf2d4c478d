"""measure()'s descriptors on drawn lesions whose lexicon terms are known."""
import re

import numpy as np
import pytest

import lesion_contour

YY, XX = np.mgrid[:240, :320]
R, ANGLE = np.hypot(XX - 160, YY - 120), np.arctan2(YY - 120, XX - 160)
SHAPES = {
    "ellipse wider than tall": ((XX - 160) / 70.0) ** 2 + ((YY - 120) / 35.0) ** 2 < 1,
    "ellipse taller than wide": ((XX - 160) / 35.0) ** 2 + ((YY - 120) / 70.0) ** 2 < 1,
    "circle": R < 50,
    "five-pointed star": R < 45 + 25 * np.cos(5 * ANGLE),
}


def lesion(mask, blur):
    """Dark lesion (40) on bright tissue (200); its edge blurred by a Gaussian of `blur` pixels."""
    image = np.where(mask, 40.0, 200.0)
    if blur:
        # A separable Gaussian with numpy alone, reflected at the borders.
        t = np.arange(-4 * blur, 4 * blur + 1)
        kernel = np.exp(-t ** 2 / (2.0 * blur ** 2))
        kernel /= kernel.sum()
        pad = len(t) // 2
        for axis in (0, 1):
            padded = np.pad(image, [(pad, pad) if a == axis else (0, 0) for a in (0, 1)], mode="reflect")
            image = np.apply_along_axis(lambda v: np.convolve(v, kernel, mode="valid"), axis, padded)
    return np.clip(np.round(image), 0, 255).astype(np.uint8)


def roi_around(mask, margin=20):
    ys, xs = np.nonzero(mask)
    return (int(xs.min()) - margin, int(ys.min()) - margin, int(np.ptp(xs)) + 2 * margin + 1,
            int(np.ptp(ys)) + 2 * margin + 1)


@pytest.mark.parametrize("shape, blur, orientation, form, margin", [
    ("ellipse wider than tall", 0, "parallel", "oval", "circumscribed"),
    ("ellipse taller than wide", 0, "not parallel", "oval", "circumscribed"),
    ("circle", 0, "parallel", "round", "circumscribed"),
    ("five-pointed star", 0, "parallel", "irregular", "circumscribed"),
    ("circle", 10, "parallel", "round", "not circumscribed"),
    ("ellipse wider than tall", 10, "parallel", "oval", "not circumscribed"),
])
def test_descriptors_of_drawn_lesions(shape, blur, orientation, form, margin):
    mask = SHAPES[shape]
    d = lesion_contour.measure(lesion(mask, blur), roi_around(mask))["descriptors"]
    assert (d["orientation"]["value"], d["shape"]["value"], d["margin"]["value"]) == (orientation, form, margin), d
    for entry in d.values():
        assert set(entry) == {"value", "figure", "figure_text", "rule"}
        shown = float(re.search(r"\d+\.\d+", entry["figure_text"]).group())
        assert shown == pytest.approx(entry["figure"], abs=5e-3)


def test_no_region_no_descriptors():
    flat = np.full((60, 80), 120, np.uint8)
    assert lesion_contour.measure(flat, (10, 10, 60, 40))["descriptors"] is None
