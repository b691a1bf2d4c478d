"""An outline the user corrected, given as points: one document from
`segment --outline`, the viewer's API and the Python calls, and the same
DICOM results from `segment --outline --sr --seg` and
write_dicom_results; the one pixel-spacing type they take."""
from __future__ import annotations

import json
import re
import subprocess
import urllib.request

import numpy as np
import pydicom
import pytest

import lesion_contour

from conftest import CLI, EXAMPLES, REPO, read_image

ROI = (153, 139, 216, 124)  # the example's rectangle, which the DICOM sources hold


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    """DICOM images with their patient, study and series (for the results),
    written by the DICOM results' test generator with Debian's python3."""
    folder = tmp_path_factory.mktemp("sources")
    subprocess.run(["/usr/bin/python3", str(REPO / "tests" / "host" / "dicom_results" / "make_result_sources.py"),
                    str(folder)], check=True, stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(scope="module")
def viewer():
    """`lesion-contour serve` on a free loopback port: its address."""
    server = subprocess.Popen([str(CLI), "serve", "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        match = re.search(r"http://[^\s/]+/", line)
        assert match, f"the viewer did not start: {line!r}"
        yield match.group(0)
    finally:
        server.terminate()
        server.wait(timeout=10)


def post(url, body: bytes, expect: int = 200) -> bytes:
    with urllib.request.urlopen(urllib.request.Request(url, data=body, method="POST")) as answer:
        assert answer.status == expect
        return answer.read()


def corrected(points: np.ndarray) -> np.ndarray:
    """The library's outline with a stretch pushed 6 pixels up: a corrected lobe."""
    edited = points.copy()
    edited[10:30, 1] -= 6
    return edited


def csv_of(points) -> str:
    return "x,y\n" + "".join(f"{x},{y}\n" for x, y in points)


@pytest.mark.parametrize("name", ["anisotropic.dcm", "example.png"])
def test_one_document_from_segment_the_viewer_and_python(name, sources, viewer, tmp_path):
    path = EXAMPLES[0].image if name == "example.png" else sources / name
    image = read_image(path) if name == "example.png" else lesion_contour.read_dicom(path)
    pixels = image if name == "example.png" else image.pixels
    edited = corrected(lesion_contour.outline(pixels, ROI))
    (tmp_path / "edited.csv").write_text(csv_of(edited))

    subprocess.run([str(CLI), "segment", str(path), "--roi", ",".join(map(str, ROI)),
                    "--outline", str(tmp_path / "edited.csv"), "--json", str(tmp_path / "cli.json")],
                   check=True, stdout=subprocess.DEVNULL)
    cli = json.loads((tmp_path / "cli.json").read_text())
    upload = json.loads(post(viewer + "api/uploads", path.read_bytes(), expect=201))["upload"]
    query = "x={}&y={}&width={}&height={}".format(*ROI)
    served = json.loads(post(f"{viewer}api/outline?upload={upload}&{query}", csv_of(edited).encode()))
    assert {**served, "image": ""} == {**cli, "image": ""}
    assert cli["outline_source"] == "user" and cli["points"] == edited.tolist()

    # Python: the same measurements, review and spacing, to the last bit.
    measured = lesion_contour.measure(image, ROI, outline=edited)
    assert measured.pop("descriptors") == cli["descriptors"]
    assert measured == cli["measurements"]
    review = lesion_contour.review(image, ROI, edited)
    assert (review.score, review.flag, list(review.reasons)) == tuple(
        cli["review"][k] for k in ("score", "flag", "reasons"))
    if name != "example.png":
        spacing = image.pixel_spacing(ROI)
        assert (spacing.source, list(spacing.mm), spacing.reason) == tuple(
            cli["pixel_spacing"][k] for k in ("source", "mm", "reason"))


def test_write_dicom_results_of_an_outline_are_segments(sources, tmp_path):
    source = sources / "cine_3frames.dcm"
    image = lesion_contour.read_dicom(source, frame=2)
    edited = corrected(lesion_contour.outline(image.pixels, ROI))
    (tmp_path / "edited.csv").write_text(csv_of(edited))
    subprocess.run([str(CLI), "segment", str(source), "--frame", "2", "--roi", ",".join(map(str, ROI)),
                    "--outline", str(tmp_path / "edited.csv"), "--sr", str(tmp_path / "cli_sr.dcm"),
                    "--seg", str(tmp_path / "cli_seg.dcm")], check=True, stdout=subprocess.DEVNULL)
    lesion_contour.write_dicom_results(image, ROI, edited, sr=tmp_path / "sr.dcm", seg=tmp_path / "seg.dcm")
    lesion_contour.write_dicom_results(image, ROI, seg=tmp_path / "library_seg.dcm")

    seg, cli_seg = pydicom.dcmread(tmp_path / "seg.dcm"), pydicom.dcmread(tmp_path / "cli_seg.dcm")
    assert np.array_equal(seg.pixel_array, cli_seg.pixel_array)
    assert np.array_equal(seg.pixel_array != 0, lesion_contour.fill_outline(edited, image.pixels.shape[:2]))
    assert seg.SegmentSequence[0].SegmentAlgorithmType == "SEMIAUTOMATIC"
    assert pydicom.dcmread(tmp_path / "library_seg.dcm").SegmentSequence[0].SegmentAlgorithmType == "AUTOMATIC"
    # The frame the image was read with, not frame 1.
    derivation = seg.PerFrameFunctionalGroupsSequence[0].DerivationImageSequence[0].SourceImageSequence[0]
    assert derivation.ReferencedFrameNumber == 2

    report, cli_report = (list(walk(pydicom.dcmread(tmp_path / f).ContentSequence)) for f in ("sr.dcm", "cli_sr.dcm"))
    assert values(report) == values(cli_report)
    region = next(i for i in report if named(i) == "Image Region")
    assert np.array_equal(np.array(region.GraphicData).reshape(-1, 2), np.vstack([edited, edited[:1]]) + 0.5)
    assert region.ContentSequence[0].ReferencedSOPSequence[0].ReferencedFrameNumber == 2
    assert next(i for i in report if named(i) == "Outline source").ConceptCodeSequence[0].CodeValue == "OUTLINEUSER"


def walk(items):
    for item in items:
        yield item
        yield from walk(item.get("ContentSequence", []))


def named(item) -> str:
    return item.ConceptNameCodeSequence[0].CodeMeaning if "ConceptNameCodeSequence" in item else ""


def values(items) -> list:
    """Each content item's name and value, without the UIDs and times a
    result is made with."""
    out = []
    for i in items:
        if i.ValueType == "NUM":
            out.append((named(i), i.MeasuredValueSequence[0].NumericValue))
        elif i.ValueType in ("CODE", "TEXT", "PNAME"):
            out.append((named(i), str(i.get("TextValue", i.get("PersonName", ""))) or
                        i.ConceptCodeSequence[0].CodeValue))
    return out


def test_one_pixel_spacing_type(sources):
    image = lesion_contour.read_dicom(sources / "anisotropic.dcm")  # 0.1 x 0.15 mm from its region
    pixels = image.pixels
    scanner = image.pixel_spacing(ROI)
    assert scanner == ("ultrasound_region", (0.1, 0.15), None)
    # Every form gives the same millimetres, to the last bit.
    by_pair = lesion_contour.measure(pixels, ROI, pixel_spacing=(0.1, 0.15))
    for spacing in (scanner, lesion_contour.PixelSpacing("user", (0.1, 0.15), None), np.array([0.1, 0.15])):
        assert lesion_contour.measure(pixels, ROI, pixel_spacing=spacing) == by_pair
    assert lesion_contour.measure(image, ROI) == by_pair  # the file's, for the rectangle
    none = lesion_contour.PixelSpacing("none", None, "no ultrasound regions in the file")
    assert "long_axis_mm" not in lesion_contour.measure(pixels, ROI, pixel_spacing=none)
    square = lesion_contour.measure(pixels, ROI, pixel_spacing=0.2)
    assert square["area_mm2"] == pytest.approx(square["area_px"] * 0.04)
    assert image.pixel_spacing(ROI, user=0.2) == image.pixel_spacing(ROI, user=(0.2, 0.2))
    assert image.pixel_spacing(ROI, user=0.2)[:2] == ("user", (0.2, 0.2))
    assert image.pixel_spacing(ROI, user=lesion_contour.PixelSpacing("user", (0.2, 0.3), None)).mm == (0.2, 0.3)
    for wrong, error in (("12", TypeError), (True, TypeError), (0, ValueError),
                         (lesion_contour.PixelSpacing("user", None, None), ValueError)):
        with pytest.raises(error):
            image.pixel_spacing(ROI, user=wrong)
        with pytest.raises(error):
            lesion_contour.measure(pixels, ROI, pixel_spacing=wrong)


def test_write_dicom_results_takes_the_users_spacing(sources, tmp_path):
    image = lesion_contour.read_dicom(sources / "uncalibrated.dcm")
    lesion_contour.write_dicom_results(image, ROI, sr=tmp_path / "sr.dcm", pixel_spacing=0.1, review=None)
    report = list(walk(pydicom.dcmread(tmp_path / "sr.dcm").ContentSequence))
    m = lesion_contour.measure(image, ROI, pixel_spacing=0.1)
    long_axis = next(i for i in report if named(i) == "Long Axis").MeasuredValueSequence[0].NumericValue
    assert float(long_axis) == float(f"{m['long_axis_mm']:.3f}")
    assert next(i for i in report if named(i) == "Pixel spacing source").ConceptCodeSequence[0].CodeValue == "USER"
    assert not any(named(i) == "Outline flagged for review" for i in report)


@pytest.mark.parametrize("outline, message", [
    ([[10, 10], [20, 10]], "the outline has 2 points; it needs at least 3"),
    ([[10, 10], [20, 10], [557, 40]], r"outline\[2\]: point \(557, 40\) lies outside the 557 x 471 image"),
    ([[10.5, 10], [20, 10], [20, 40]], "N x 2 integers"),
    ([10, 10, 20], "N x 2 integers"),
])
def test_a_given_outline_is_checked_as_segment_checks_it(outline, message):
    with pytest.raises(ValueError, match=message):
        lesion_contour.measure(read_image(EXAMPLES[0].image), outline=outline)
    with pytest.raises(TypeError, match="roi"):
        lesion_contour.measure(read_image(EXAMPLES[0].image))
