"""write_dicom_results: the host library's DICOM writer, read back with
pydicom, and its refusals as ValueError with the reason."""
from __future__ import annotations

import subprocess

import numpy as np
import pydicom
import pytest

import lesion_contour
from conftest import REPO, read_image

ROI = (153, 139, 216, 124)


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    """The DICOM test images of tests/host/make_result_sources.py."""
    folder = tmp_path_factory.mktemp("dicom_sources")
    subprocess.run(["/usr/bin/python3", str(REPO / "tests" / "host" / "make_result_sources.py"), str(folder)],
                   check=True)
    return folder


def content(items, meaning):
    for item in items:
        if "ConceptNameCodeSequence" in item and item.ConceptNameCodeSequence[0].CodeMeaning == meaning:
            return item
        found = content(item.get("ContentSequence", []), meaning)
        if found is not None:
            return found
    return None


def test_report_and_segmentation_hold_the_outline_and_its_millimetres(sources, tmp_path):
    image = read_image(sources / "frame_1.png")
    points = lesion_contour.outline(image, ROI)
    m = lesion_contour.measure(image, ROI, pixel_spacing=(0.1, 0.15))
    lesion_contour.write_dicom_results(sources / "anisotropic.dcm", points, m, sr=tmp_path / "sr.dcm",
                                       seg=tmp_path / "seg.dcm", spacing_source="ultrasound_region",
                                       review={"score": 0.4, "flag": True, "reasons": ["low contrast"]})

    frame = pydicom.dcmread(tmp_path / "seg.dcm").pixel_array
    assert np.array_equal(frame != 0, lesion_contour.fill_outline(points, image.shape))

    report = pydicom.dcmread(tmp_path / "sr.dcm").ContentSequence
    for meaning, key in (("Long Axis", "long_axis_mm"), ("Short Axis", "short_axis_mm"), ("Area", "area_mm2")):
        number = content(report, meaning).MeasuredValueSequence[0]
        assert number.NumericValue == float(f"{m[key]:.3f}"), meaning
    region = np.array(content(report, "Image Region").GraphicData).reshape(-1, 2)
    assert np.array_equal(region, np.vstack([points, points[:1]]) + 0.5)
    assert content(report, "Outline flagged for review").ConceptCodeSequence[0].CodeMeaning == "Yes"


def test_refusals_are_value_errors_with_the_reason(sources, tmp_path):
    square = np.array([[200, 150], [260, 150], [260, 200], [200, 200]])
    m = {"area_px": 3111, "long_axis_px": 78.1, "short_axis_px": 50.0}
    cases = [
        (dict(source=sources / "not_dicom.dcm", sr=tmp_path / "r.dcm"), "not a DICOM file"),
        (dict(source=sources / "cine_3frames.dcm", sr=tmp_path / "r.dcm", frame=4), "has no frame 4 (it has 3)"),
        (dict(source=sources / "calibrated.dcm", seg=tmp_path / "no" / "s.dcm"), "No such file or directory"),
        (dict(source=sources / "calibrated.dcm"), "sr, seg or both"),
        (dict(source=sources / "calibrated.dcm", sr=tmp_path / "r.dcm", spacing_source="scanner"),
         "spacing_source"),
    ]
    for kwargs, message in cases:
        source = kwargs.pop("source")
        with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
            lesion_contour.write_dicom_results(source, square, m, **kwargs)
    assert list(tmp_path.iterdir()) == []
