"""read_dicom: the tools' DICOM reader and calibration rules through the host
library, on the DICOM test files (written here by tests/host/make_dicom_cases.py
with DCMTK's tools and pydicom)."""
from __future__ import annotations

import json
import subprocess

import numpy as np
import pytest

import lesion_contour

from conftest import CLI, REPO, read_image

ROI = (153, 139, 216, 124)  # the example's rectangle, which the files hold


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dicom")
    # Debian's own python3, where pydicom is.
    subprocess.run(["/usr/bin/python3", str(REPO / "tests" / "host" / "make_dicom_cases.py"), str(folder)],
                   check=True, stdout=subprocess.DEVNULL)
    return folder


@pytest.mark.parametrize("name, frame, reference", [
    ("rgb_explicit_be.dcm", 1, "colour.png"),
    ("grey_mono1.dcm", 1, "grey.png"),
    ("palette.dcm", 1, "palette.png"),
    ("cine_3frames_rle.dcm", 2, "cine_2.png"),
])
def test_pixels_are_the_pictures_and_outline_as_the_command_line(cases, name, frame, reference):
    image = lesion_contour.read_dicom(cases / name, frame=frame)
    assert image.frame == frame
    np.testing.assert_array_equal(image.pixels, read_image(cases / reference))
    out = cases / f"{name}-{frame}.json"
    subprocess.run([str(CLI), "segment", str(cases / name), "--roi", ",".join(map(str, ROI)),
                    "--frame", str(frame), "--json", str(out)], check=True, stdout=subprocess.DEVNULL)
    doc = json.loads(out.read_text())
    assert [list(p) for p in lesion_contour.outline(image.pixels, ROI)] == doc["points"]
    spacing = image.pixel_spacing(ROI)
    assert spacing.source == doc["pixel_spacing"]["source"]
    assert spacing.reason == doc["pixel_spacing"]["reason"]
    assert (list(spacing.mm) if spacing.mm else None) == doc["pixel_spacing"]["mm"]


def test_spacing_follows_the_rectangle_and_the_user(cases):
    image = lesion_contour.read_dicom(cases / "cal_two_regions.dcm")
    assert image.pixel_spacing((20, 139, 216, 124)) == ("ultrasound_region", (0.1, 0.1), None)
    assert image.pixel_spacing(ROI) == ("none", None, "the rectangle crosses two regions")
    assert image.pixel_spacing(ROI, user=(0.2, 0.3)) == ("user", (0.2, 0.3), "given by the user")
    assert lesion_contour.read_dicom(cases / "cine_3frames.dcm", frame=2).frames == 3


@pytest.mark.parametrize("name, frame, says", [
    ("truncated.dcm", 1, "truncated or malformed DICOM file"),
    ("not_dicom.dcm", 1, "not a DICOM file"),
    ("jpeg2000.dcm", 1, "transfer syntax JPEG 2000"),
    ("ct_16bit.dcm", 1, "only 8-bit pixels are read"),
    ("cine_3frames.dcm", 4, "frame 4 asked, the file holds 3 frames"),
])
def test_refusals_are_value_errors(cases, name, frame, says):
    with pytest.raises(ValueError, match=says):
        lesion_contour.read_dicom(cases / name, frame=frame)
