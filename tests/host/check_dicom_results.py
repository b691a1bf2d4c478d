#!/usr/bin/python3
"""Reads the DICOM results in a folder back with pydicom, a second reader
beside DCMTK, against what the test that wrote them left beside them:

    tests/host/check_dicom_results.py DIR

For each NAME_seg.dcm: its one frame equals NAME_mask.png (the filled
outline, 0/255, as `segment --mask` writes it) pixel for pixel. For each
NAME_sr.dcm: the Image Region polyline is NAME_outline.csv (a header "x,y",
then one point a line, as `segment --csv` writes it) at pixel centres
(+0.5), closed by its first point. Fails on the first difference; prints one line
per file.
"""

import glob
import os
import sys

import numpy as np
import pydicom
from PIL import Image

IMAGE_REGION = ("111030", "DCM")


def find(items, code):
    for item in items:
        name = item.ConceptNameCodeSequence[0] if "ConceptNameCodeSequence" in item else None
        if name is not None and (name.CodeValue, name.CodingSchemeDesignator) == code:
            return item
        if "ContentSequence" in item:
            found = find(item.ContentSequence, code)
            if found is not None:
                return found
    return None


def check_seg(path, name):
    frame = pydicom.dcmread(path).pixel_array
    mask = (np.asarray(Image.open(name + "_mask.png")) != 0).astype(frame.dtype)
    if frame.shape != mask.shape or not np.array_equal(frame, mask):
        sys.exit("%s: frame differs from the filled outline in %d pixels"
                 % (path, int(np.count_nonzero(frame != mask)) if frame.shape == mask.shape else -1))
    print("%s: %d x %d, %d pixels set, equal to the filled outline"
          % (os.path.basename(path), frame.shape[1], frame.shape[0], int(frame.sum())))


def check_sr(path, name):
    region = find(pydicom.dcmread(path).ContentSequence, IMAGE_REGION)
    if region is None or region.GraphicType != "POLYLINE":
        sys.exit("%s: no Image Region polyline" % path)
    points = np.array(region.GraphicData, dtype=np.float64).reshape(-1, 2)
    outline = np.loadtxt(name + "_outline.csv", dtype=np.float64, delimiter=",", skiprows=1, ndmin=2)
    expected = np.vstack([outline, outline[:1]]) + 0.5
    if points.shape != expected.shape or not np.array_equal(points, expected):
        sys.exit("%s: the polyline is not the outline" % path)
    print("%s: polyline of %d points = the outline's %d points, closed"
          % (os.path.basename(path), len(points), len(outline)))


def main():
    folder = sys.argv[1]
    files = sorted(glob.glob(os.path.join(folder, "*.dcm")))
    if not files:
        sys.exit("no DICOM results in " + folder)
    for path in files:
        stem = path[: -len(".dcm")]
        if stem.endswith("_seg"):
            check_seg(path, stem[: -len("_seg")])
        elif stem.endswith("_sr"):
            check_sr(path, stem[: -len("_sr")])


if __name__ == "__main__":
    main()
