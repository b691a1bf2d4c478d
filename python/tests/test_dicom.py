"""read_dicom: the tools' DICOM reader and calibration rules through the host
library, on the DICOM test files (written here by tests/host/dicom/make_dicom_cases.py
with DCMTK's tools and pydicom)."""
from __future__ import annotations

import json
import os
import subprocess
import sys

import numpy as np
import pydicom
import pytest

import lesion_contour

from conftest import CLI, REPO, read_image

ROI = (153, 139, 216, 124)  # the example's rectangle, which the files hold


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dicom")
    # Debian's own python3, where pydicom is.
    subprocess.run(["/usr/bin/python3", str(REPO / "tests" / "host" / "dicom" / "make_dicom_cases.py"), str(folder)],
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
    ("cine_3frames.dcm", 4, "frame 4 was asked for; the image has 3 frames"),
])
def test_refusals_are_value_errors(cases, name, frame, says):
    with pytest.raises(ValueError, match=says):
        lesion_contour.read_dicom(cases / name, frame=frame)


def content(items, meaning):
    """The first content item named `meaning` in an SR content tree."""
    for item in items:
        if "ConceptNameCodeSequence" in item and item.ConceptNameCodeSequence[0].CodeMeaning == meaning:
            return item
        found = content(item.get("ContentSequence", []), meaning)
        if found is not None:
            return found
    return None


def test_results_hold_the_outline_its_millimetres_and_its_review(cases, tmp_path):
    source = cases / "cal_unequal.dcm"  # 0.1 x 0.15 mm from its ultrasound region
    image = lesion_contour.read_dicom(source)
    points = lesion_contour.outline(image.pixels, ROI)
    m = lesion_contour.measure(image, ROI)  # with the file's calibration
    assert "long_axis_mm" in m
    review = lesion_contour.review(image, ROI)
    lesion_contour.write_dicom_results(image, ROI, sr=tmp_path / "sr.dcm", seg=tmp_path / "seg.dcm")

    frame = pydicom.dcmread(tmp_path / "seg.dcm").pixel_array
    assert np.array_equal(frame != 0, lesion_contour.fill_outline(points, image.pixels.shape[:2]))

    report = pydicom.dcmread(tmp_path / "sr.dcm").ContentSequence
    for meaning, key in (("Long Axis", "long_axis_mm"), ("Short Axis", "short_axis_mm"), ("Area", "area_mm2")):
        number = content(report, meaning).MeasuredValueSequence[0]
        assert number.NumericValue == float(f"{m[key]:.3f}"), meaning
    region = np.array(content(report, "Image Region").GraphicData).reshape(-1, 2)
    assert np.array_equal(region, np.vstack([points, points[:1]]) + 0.5)
    flagged = content(report, "Outline flagged for review").ConceptCodeSequence[0].CodeMeaning
    assert flagged == ("Yes" if review.flag else "No")
    assert content(report, "Outline review score and reasons").TextValue.startswith(f"score {review.score:.3f}")


def test_results_carry_the_identity_given_and_the_same_uids_for_the_same_result(cases, tmp_path):
    image = lesion_contour.read_dicom(cases / "rgb_explicit_le.dcm")
    square = np.array([[200, 150], [260, 150], [260, 200], [200, 200]])
    identity = dict(uid_root="1.2.826.0.1.3680043.10.777", manufacturer="Example Imaging",
                    software_versions=["site 1.4", "bridge 2"], institution_name="Example Hospital",
                    station_name="US-LAB-1")
    for name in ("a", "b"):
        lesion_contour.write_dicom_results(image, ROI, square, sr=tmp_path / f"{name}_sr.dcm",
                                           seg=tmp_path / f"{name}_seg.dcm", **identity)
    for kind in ("sr", "seg"):
        a, b = (pydicom.dcmread(tmp_path / f"{n}_{kind}.dcm") for n in "ab")
        assert a.SOPInstanceUID == b.SOPInstanceUID and a.SeriesInstanceUID == b.SeriesInstanceUID
        assert a.SOPInstanceUID.startswith("1.2.826.0.1.3680043.10.777.")
        assert a.Manufacturer == "Example Imaging"
        assert list(a.SoftwareVersions)[1:] == ["site 1.4", "bridge 2"]
        assert a.InstitutionName == "Example Hospital" and a.StationName == "US-LAB-1"
    lesion_contour.write_dicom_results(image, ROI, square, sr=tmp_path / "c_sr.dcm")
    default = pydicom.dcmread(tmp_path / "c_sr.dcm")
    assert default.SOPInstanceUID.startswith("2.25.") and default.Manufacturer == "lesion-contour"
    for bad, message in ((dict(uid_root="1.2.03"), "not a UID"), (dict(station_name="S" * 17), "station name")):
        with pytest.raises(ValueError, match=message):
            lesion_contour.write_dicom_results(image, ROI, square, sr=tmp_path / "d.dcm", **bad)
    with pytest.raises(TypeError):
        lesion_contour.write_dicom_results(image, ROI, square, sr=tmp_path / "d.dcm", software_versions="site 1.4")
    assert not (tmp_path / "d.dcm").exists()


def test_result_refusals_are_value_errors_with_the_reason(cases, tmp_path):
    square = np.array([[200, 150], [260, 150], [260, 200], [200, 200]])
    dicom = lesion_contour.read_dicom(cases / "rgb_explicit_le.dcm")
    cine = lesion_contour.read_dicom(cases / "cine_3frames.dcm", frame=2)
    cases_ = [
        (cine, dict(sr=tmp_path / "r.dcm"), "lacks a SOP class, SOP instance, study or series UID"),
        (dicom, dict(seg=tmp_path / "no" / "s.dcm"), "No such file or directory"),
        (dicom, dict(), "sr, seg or both"),
        (dicom, dict(sr=tmp_path / "r.dcm", outline=square[:2]), "the outline has 2 points; it needs at least 3"),
        (dicom, dict(sr=tmp_path / "r.dcm", outline=[[200, 150], [260, 150], [260, 471], [200, 200]]),
         "outline[2]: point (260, 471) lies outside the 557 x 471 image"),
        (dicom, dict(sr=tmp_path / "r.dcm", pixel_spacing=lesion_contour.PixelSpacing("scanner", None, None)),
         "pixel_spacing.source"),
    ]
    for image, kwargs, message in cases_:
        with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)").replace("[", r"\[")):
            lesion_contour.write_dicom_results(image, ROI, **kwargs)
    # A path is no DICOM image read: its frame would be guessed.
    with pytest.raises(TypeError, match="read_dicom"):
        lesion_contour.write_dicom_results(cases / "rgb_explicit_le.dcm", ROI, sr=tmp_path / "r.dcm")
    assert list(tmp_path.iterdir()) == []


def test_bytes_are_read_as_the_file_and_other_sources_refused(cases):
    path = cases / "cine_3frames_rle.dcm"
    from_path = lesion_contour.read_dicom(path, frame=2)
    for data in (path.read_bytes(), bytearray(path.read_bytes()), memoryview(path.read_bytes())):
        np.testing.assert_array_equal(lesion_contour.read_dicom(data, frame=2).pixels, from_path.pixels)
    with pytest.raises(ValueError, match="not a DICOM file"):
        lesion_contour.read_dicom(b"\0" * 200)
    with pytest.raises(TypeError, match="a path or bytes, not int"):
        lesion_contour.read_dicom(3)


def _read_in_child(source, timeout=20):
    """read_dicom(source) in a fresh interpreter: its answer and its peak
    resident size in MiB."""
    # VmHWM, not ru_maxrss: the latter keeps the forking process's peak.
    code = ("import sys, lesion_contour\n"
            "try:\n"
            "    image = lesion_contour.read_dicom(sys.argv[1])\n"
            "    answer = 'read %d x %d' % (image.pixels.shape[1], image.pixels.shape[0])\n"
            "except ValueError as e:\n"
            "    answer = 'ValueError: %s' % e\n"
            "print(answer)\n"
            "peak = [l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]\n"
            "print(int(peak.split()[1]) / 1024)\n")
    run = subprocess.run([sys.executable, "-c", code, str(source)], capture_output=True, text=True,
                         timeout=timeout, check=True)
    answer, peak = run.stdout.splitlines()
    return answer, float(peak)


def test_what_is_not_a_regular_file_is_refused_without_reading_it(tmp_path):
    fifo = tmp_path / "upload.fifo"
    os.mkfifo(fifo)
    for source in (fifo, "/dev/zero", tmp_path):
        answer, _ = _read_in_child(source)  # a FIFO hung, /dev/zero grew to 2 GB
        assert answer == f"ValueError: {source}: not a regular file"


def test_a_frame_of_a_large_file_is_read_from_the_file(tmp_path):
    # A 125 MB uncompressed cine of 80 frames of 800 x 650 RGB: frame 1 is
    # read without the others.
    rows, columns, frames = 650, 800, 80
    ds = pydicom.Dataset()
    ds.SOPClassUID, ds.SOPInstanceUID = "1.2.840.10008.5.1.4.1.1.3.1", pydicom.uid.generate_uid()
    ds.Modality, ds.Rows, ds.Columns, ds.NumberOfFrames = "US", rows, columns, frames
    ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.PlanarConfiguration = 3, "RGB", 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.file_meta = pydicom.dataset.FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = pydicom.uid.ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID, ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    ds.PixelData = np.zeros((frames, rows, columns, 3), np.uint8).tobytes()
    path = tmp_path / "cine.dcm"
    pydicom.dcmwrite(path, ds, write_like_original=False)
    del ds
    assert path.stat().st_size > 120e6
    answer, peak = _read_in_child(path)
    assert answer == f"read {columns} x {rows}"
    assert peak < 100, f"{peak:.0f} MiB to read one frame of 1.6 MB"
