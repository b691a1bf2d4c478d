#!/usr/bin/python3
"""Writes the DICOM images the DICOM results are written about, made from
examples/benign_168.png (557 x 471, RGB) by software of others: DCMTK's
img2dcm and dcmodify, pydicom (with numpy) and Pillow.

    tests/host/dicom_results/make_result_sources.py OUTDIR

Files (all with the same patient, study and institution):
  calibrated.dcm    img2dcm, one 2-D tissue region over the image,
                    0.01 x 0.01 cm per pixel (0.1 mm)
  anisotropic.dcm   the same with 0.01 x 0.015 cm (0.1 x 0.15 mm)
  uncalibrated.dcm  img2dcm, no regions
  cine_3frames.dcm  pydicom, ultrasound multi-frame, RGB, 3 frames: the
                    example, mirrored left-right, upside down; one region
                    of 0.01 x 0.01 cm
  cine_60frames.dcm the same, 60 frames, frame N the example moved N - 1
                    pixels to the right (wrapping round): an ordinary
                    two-second loop, 45 MiB uncompressed
  not_dicom.dcm     the example's PNG bytes
Pictures of the frames, as OpenCV reads them: frame_1.png .. frame_3.png.
"""

import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from PIL import Image
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "..", "examples", "benign_168.png")
US_MULTIFRAME_IMAGE = "1.2.840.10008.5.1.4.1.1.3.1"
PATIENT = {
    "PatientName": "Test^Lesion", "PatientID": "LC-0001", "PatientBirthDate": "19700101",
    "PatientSex": "F", "StudyID": "S1", "AccessionNumber": "A0001",
    "StudyDescription": "US breast", "ReferringPhysicianName": "Referrer^Test",
    "InstitutionName": "Test Hospital", "StudyDate": "20260101", "StudyTime": "120000",
}


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def region_args(x1, y1, dx, dy):
    """dcmodify arguments that add one 2-D tissue region in centimetres."""
    item = "(0018,6011)[0]."
    values = [("(0018,6018)", 0), ("(0018,601a)", 0), ("(0018,601c)", x1), ("(0018,601e)", y1),
              ("(0018,6012)", 1), ("(0018,6014)", 1), ("(0018,6016)", 0), ("(0018,6024)", 3),
              ("(0018,6026)", 3), ("(0018,602c)", dx), ("(0018,602e)", dy)]
    args = []
    for tag, value in values:
        args += ["-i", "%s%s=%s" % (item, tag, value)]
    return args


def img2dcm(bmp, out, study_uid):
    keys = []
    for key, value in PATIENT.items():
        keys += ["-k", "%s=%s" % (key, value)]
    run("img2dcm", "-i", "BMP", bmp, out, "-k", "Modality=US", "-k", "StudyInstanceUID=" + study_uid, *keys)


def cine(path, frames, study_uid):
    h, w, _ = frames[0].shape
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = US_MULTIFRAME_IMAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study_uid, generate_uid()
    for key, value in PATIENT.items():
        setattr(ds, key, value)
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "US", 1, 1
    ds.Rows, ds.Columns, ds.NumberOfFrames = h, w, len(frames)
    ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.PlanarConfiguration = 3, "RGB", 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.FrameIncrementPointer = pydicom.tag.Tag("FrameTime")
    ds.FrameTime = 40
    r = Dataset()
    r.RegionLocationMinX0, r.RegionLocationMinY0 = 0, 0
    r.RegionLocationMaxX1, r.RegionLocationMaxY1 = w - 1, h - 1
    r.RegionSpatialFormat, r.RegionDataType, r.RegionFlags = 1, 1, 0
    r.PhysicalUnitsXDirection, r.PhysicalUnitsYDirection = 3, 3
    r.PhysicalDeltaX, r.PhysicalDeltaY = 0.01, 0.01
    ds.SequenceOfUltrasoundRegions = [r]
    ds.PixelData = b"".join(f.astype(np.uint8).tobytes() for f in frames)
    ds.save_as(path, write_like_original=False)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    colour = Image.open(EXAMPLE).convert("RGB")
    w, h = colour.size
    rgb = np.asarray(colour)
    frames = [rgb, rgb[:, ::-1], rgb[::-1, :]]
    for i, f in enumerate(frames):
        Image.fromarray(np.ascontiguousarray(f)).save(p("frame_%d.png" % (i + 1)))
    colour.save(p("colour.bmp"))
    study = generate_uid()

    img2dcm(p("colour.bmp"), p("uncalibrated.dcm"), study)
    img2dcm(p("colour.bmp"), p("calibrated.dcm"), study)
    run("dcmodify", "-nb", *region_args(w - 1, h - 1, 0.01, 0.01), p("calibrated.dcm"))
    img2dcm(p("colour.bmp"), p("anisotropic.dcm"), study)
    run("dcmodify", "-nb", *region_args(w - 1, h - 1, 0.01, 0.015), p("anisotropic.dcm"))
    cine(p("cine_3frames.dcm"), frames, study)
    cine(p("cine_60frames.dcm"), [np.roll(rgb, n, axis=1) for n in range(60)], study)
    shutil.copyfile(EXAMPLE, p("not_dicom.dcm"))


if __name__ == "__main__":
    main()
