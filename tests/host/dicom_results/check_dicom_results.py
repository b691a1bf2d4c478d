#!/usr/bin/python3
"""Reads the DICOM results in a folder back with pydicom, a second reader
beside DCMTK, against what the test that wrote them left beside them:

    tests/host/dicom_results/check_dicom_results.py DIR

For each NAME_seg.dcm: its one frame equals NAME_mask.png (the filled
outline, 0/255, as `segment --mask` writes it) pixel for pixel, and with
NAME.json its segment is AUTOMATIC for the library's outline, SEMIAUTOMATIC
for the user's, the algorithm named either way. For each
NAME_sr.dcm: the Image Region polyline is NAME_outline.csv (a header "x,y",
then one point a line, as `segment --csv` writes it) at pixel centres
(+0.5), closed by its first point; when NAME.json (the outline document of
`segment --json`) is there too, the report's lengths and area are its
millimetres at the printed digits (none when it has none), its frame the
document's, its spacing source and review flag the document's, its outline
source the document's, with the user a person observer of a user's
outline and of no other, and its descriptors the document's values with
their figures. Fails on the
first difference; prints one line per file.
"""

import json

import glob
import os
import sys

import numpy as np
import pydicom
from pydicom.multival import MultiValue
from PIL import Image

IMAGE_REGION = ("111030", "DCM")
# The descriptors' concepts, and their values' meanings by the document's names.
DESCRIPTORS = {
    "orientation": ("Orientation", {"parallel": "Parallel", "not parallel": "Not parallel"}),
    "shape": ("Shape", {"oval": "Ovoid shape (Oval)", "round": "Round shape", "irregular": "Irregular"}),
    "margin": ("Margins", {"circumscribed": "Circumscribed lesion", "not circumscribed": "Not circumscribed margin"}),
}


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
    seg = pydicom.dcmread(path)
    sources = [s for f in seg.PerFrameFunctionalGroupsSequence for d in f.DerivationImageSequence
               for s in d.SourceImageSequence]
    if not sources or any(s.get("SpatialLocationsPreserved") != "YES" for s in sources):
        sys.exit("%s: a source image reference without Spatial Locations Preserved YES" % path)
    frame = seg.pixel_array
    mask = (np.asarray(Image.open(name + "_mask.png")) != 0).astype(frame.dtype)
    if frame.shape != mask.shape or not np.array_equal(frame, mask):
        sys.exit("%s: frame differs from the filled outline in %d pixels"
                 % (path, int(np.count_nonzero(frame != mask)) if frame.shape == mask.shape else -1))
    print("%s: %d x %d, %d pixels set, equal to the filled outline"
          % (os.path.basename(path), frame.shape[1], frame.shape[0], int(frame.sum())))
    if os.path.exists(name + ".json"):
        user = json.load(open(name + ".json"))["outline_source"] == "user"
        segment = pydicom.dcmread(path).SegmentSequence[0]
        kind = "SEMIAUTOMATIC" if user else "AUTOMATIC"
        if segment.SegmentAlgorithmType != kind or segment.SegmentAlgorithmName != "lesion-contour":
            sys.exit("%s: segment %s by %s, the document's outline is %s"
                     % (path, segment.SegmentAlgorithmType, segment.get("SegmentAlgorithmName"), kind))
        print("%s: %s, as the document's outline" % (os.path.basename(path), kind))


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
    if os.path.exists(name + ".json"):
        check_sr_document(path, region, json.load(open(name + ".json")))


def check_sr_document(path, region, doc):
    items = pydicom.dcmread(path).ContentSequence
    measured = doc["measurements"]
    for key in ("long_axis_mm", "short_axis_mm", "area_mm2", "width_mm", "depth_mm"):
        found = [i for i in walk(items) if i.ValueType == "NUM" and key_of(i) == key]
        if key not in measured:
            if found:
                sys.exit("%s: %s without a pixel spacing" % (path, key))
        elif len(found) != 1 or float(found[0].MeasuredValueSequence[0].NumericValue) != float("%.3f" % measured[key]):
            sys.exit("%s: %s is not the document's %.3f" % (path, key, measured[key]))
    frames = []
    for reference in region.get("ContentSequence", []):
        number = reference.ReferencedSOPSequence[0].get("ReferencedFrameNumber")
        if number is not None:
            frames += [int(v) for v in (number if isinstance(number, MultiValue) else [number])]
    if doc.get("frame", 1) > 1 and frames != [doc["frame"]]:
        sys.exit("%s: refers to frames %s, the document outlined frame %d" % (path, frames, doc["frame"]))
    texts = " ".join(str(i.get("TextValue", "")) for i in walk(items))
    if "review" in doc and ("score %.3f" % doc["review"]["score"]) not in texts:
        sys.exit("%s: the review's score %.3f is not in the report" % (path, doc["review"]["score"]))
    codes = [i.ConceptCodeSequence[0].CodeMeaning for i in walk(items) if i.ValueType == "CODE"
             and i.ConceptNameCodeSequence[0].CodeMeaning == "Outline flagged for review"]
    if "review" in doc and codes != ["Yes" if doc["review"]["flag"] else "No"]:
        sys.exit("%s: review flag %s, the document's %s" % (path, codes, doc["review"]["flag"]))
    user = doc["outline_source"] == "user"
    source = [i.ConceptCodeSequence[0].CodeValue for i in walk(items) if i.ValueType == "CODE"
              and i.ConceptNameCodeSequence[0].CodeMeaning == "Outline source"]
    if source != ["OUTLINEUSER" if user else "OUTLINELIB"]:
        sys.exit("%s: outline source %s, the document's %s" % (path, source, doc["outline_source"]))
    observers = [i.ConceptCodeSequence[0].CodeMeaning for i in items if i.ValueType == "CODE"
                 and i.ConceptNameCodeSequence[0].CodeMeaning == "Observer Type"]
    if observers != (["Person", "Device"] if user else ["Device"]):
        sys.exit("%s: observers %s for the %s's outline" % (path, observers, doc["outline_source"]))
    # (A document a test wrote by hand may leave them out.)
    for key, (concept, meanings) in DESCRIPTORS.items() if "descriptors" in doc else ():
        values = [i.ConceptCodeSequence[0].CodeMeaning for i in walk(items) if i.ValueType == "CODE"
                  and i.ConceptNameCodeSequence[0].CodeMeaning == concept]
        want = doc["descriptors"][key]
        if values != [meanings[want["value"]]] or want["figure_text"] not in texts:
            sys.exit("%s: %s %s, the document's %s (%s)" % (path, concept, values, want["value"], want["figure_text"]))
    print("%s: numbers, frame, review, outline source and descriptors = %s.json"
          % (os.path.basename(path), os.path.basename(path)[:-7]))


def walk(items):
    for item in items:
        yield item
        yield from walk(item.get("ContentSequence", []))


def key_of(item):
    name = item.ConceptNameCodeSequence[0]
    meaning = name.CodeMeaning
    return {"Long Axis": "long_axis_mm", "Short Axis": "short_axis_mm", "Area": "area_mm2", "Width": "width_mm",
            "Depth": "depth_mm"}.get(meaning)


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
