#!/usr/bin/python3
"""Writes the DICOM test files into a folder, made from a bundled example by
software of others: DCMTK's img2dcm, dcmodify, dcmconv, dcmcrle, dcmcjpls and
dcmcjpeg, pydicom (with numpy), and Pillow for the PNG, BMP and JPEG sides.

    tests/host/dicom/make_dicom_cases.py OUTDIR [--example PNG] [--size WxH]

--size shrinks the example first (the fuzzer's seeds are the same files at
32 x 24); the regions then follow the smaller image, and the rectangles and
region bounds named below are those of the full size.

The example defaults to examples/benign_168.png (557 x 471, RGB); its outline
rectangle there is x 153, y 139, 216 x 124. Regions are written in pixel
coordinates with both ends inclusive; deltas in centimetres per pixel.

Reference pictures (what the DICOM files must decode to):
  colour.png       the example's pixels (RGB as stored; OpenCV reads BGR)
  grey.png         the example as 8-bit grey (Pillow's "L")
  colour.jpg       the example as JPEG (quality 90, 4:2:2), wrapped as it is
                   by img2dcm into jpeg_baseline_img2dcm.dcm
  palette.png      the palette file's indices through its colour table
  cine_2.png       frame 2 of the cine files (the example mirrored left-right)
  cine_3.png       frame 3 (the example upside down)
  explvr_bigend.png  pydicom's reading of ExplVR_BigEnd.dcm

Files (transfer syntax, photometric, frames; calibration):
  rgb_explicit_le.dcm      explicit LE, RGB, 1; one tissue region over the whole
                           image, 0.01 x 0.01 cm (0.1 mm)
  rgb_implicit_le.dcm      implicit LE (dcmconv), otherwise the same
  rgb_explicit_be.dcm      explicit BE (dcmconv), otherwise the same
  rgb_deflated.dcm         deflated explicit LE (dcmconv), otherwise the same
  rgb_rle.dcm              RLE (dcmcrle), otherwise the same
  rgb_jpegls.dcm           JPEG-LS lossless (dcmcjpls), otherwise the same
  rgb_jpeg_lossless.dcm    JPEG lossless SV1 (dcmcjpeg), otherwise the same
  rgb_jpeg_extended.dcm    JPEG extended (dcmcjpeg +ee), YBR_FULL_422
  rgb_jpeg_baseline.dcm    JPEG baseline (dcmcjpeg +eb), YBR_FULL_422
  jpeg_baseline_img2dcm.dcm  JPEG baseline, colour.jpg wrapped by img2dcm,
                           YBR_FULL_422; uncalibrated
  grey_mono2.dcm           explicit LE, MONOCHROME2 (img2dcm); uncalibrated,
                           with Pixel Spacing 0.1\0.1 (never used)
  grey_mono1.dcm           explicit LE, MONOCHROME1: 255 - grey (pydicom)
  ybr_full.dcm             explicit LE, YBR_FULL (pydicom's conversion)
  ybr_full_422.dcm         explicit LE, YBR_FULL_422, the first 556 columns
                           (pydicom, chroma averaged over pixel pairs)
  palette.dcm              explicit LE, PALETTE COLOR, 16-bit table (pydicom)
  cine_3frames.dcm         explicit LE, RGB, 3 frames (pydicom); per-frame
                           regions: frame 1 0.1 mm, frame 2 0.2 x 0.25 mm,
                           frame 3 none; no top-level regions
  cine_3frames_rle.dcm     the same in RLE (dcmcrle)
  explvr_bigend.dcm        pydicom's ExplVR_BigEnd.dcm: a scanner's 80 x 60 RGB
                           ultrasound image, explicit BE, planar; no regions
Calibration variants of rgb_explicit_le.dcm (dcmodify):
  cal_two_regions.dcm      two tissue regions side by side, columns 0-277 and
                           278-556, 0.1 mm; the example's rectangle crosses both
  cal_doppler.dcm          tissue rows 0-299 (0.1 mm); rows 300-470 a PW
                           spectral Doppler strip (spatial format spectral)
  cal_colour_flow.dcm      tissue over the image (0.1 mm), a colour-flow box
                           x 100-400, y 100-300 inside it (0.1 mm)
  cal_units.dcm            one 2-D tissue region in seconds (x) by cm (y)
  cal_unequal.dcm          one tissue region, 0.01 x 0.015 cm (0.1 x 0.15 mm),
                           and Pixel Spacing 0.5\0.5 (never mixed in)
  cal_no_regions.dcm       rgb_explicit_le.dcm with its regions removed
Refused:
  jpeg2000.dcm             pydicom's 693_J2KI.dcm (JPEG 2000)
  ct_16bit.dcm             pydicom's CT_small.dcm (16 bits stored)
  truncated.dcm            rgb_explicit_le.dcm cut in its pixel data
  truncated_header.dcm     rgb_explicit_le.dcm cut after 300 bytes
  not_dicom.dcm            the example's PNG bytes
  huge.dcm                 grey_mono2.dcm claiming 60000 x 60000 pixels
  no_pixel_data.dcm        grey_mono2.dcm without its pixel data
"""

import argparse
import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from PIL import Image
from pydicom.dataset import FileDataset, FileMetaDataset, Dataset
from pydicom.pixel_data_handlers.util import convert_color_space
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_EXAMPLE = os.path.join(HERE, "..", "..", "..", "examples", "benign_168.png")
PYDICOM_FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
US_IMAGE = "1.2.840.10008.5.1.4.1.1.6.1"
US_MULTIFRAME_IMAGE = "1.2.840.10008.5.1.4.1.1.3.1"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def region_args(index, x0, y0, x1, y1, dx, dy, spatial=1, data_type=1, ux=3, uy=3):
    """dcmodify arguments that add item `index` of the Sequence of
    Ultrasound Regions."""
    item = "(0018,6011)[%d]." % index
    values = [("(0018,6018)", x0), ("(0018,601a)", y0), ("(0018,601c)", x1),
              ("(0018,601e)", y1), ("(0018,6012)", spatial), ("(0018,6014)", data_type),
              ("(0018,6016)", 0), ("(0018,6024)", ux), ("(0018,6026)", uy),
              ("(0018,602c)", dx), ("(0018,602e)", dy)]
    args = []
    for tag, value in values:
        args += ["-i", "%s%s=%s" % (item, tag, value)]
    return args


def derive(out, source, name, *dcmodify_args):
    path = os.path.join(out, name)
    shutil.copyfile(os.path.join(out, source), path)
    run("dcmodify", "-nb", *dcmodify_args, path)


def pydicom_file(path, rows, columns, photometric, samples, pixels, frames=1, extra=None):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = US_MULTIFRAME_IMAGE if frames > 1 else US_IMAGE
    meta.MediaStorageSOPInstanceUID = generate_uid(entropy_srcs=[os.path.basename(path)])
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "US"
    ds.Rows = rows
    ds.Columns = columns
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    if extra:
        extra(ds)
    ds.PixelData = pixels
    ds.save_as(path, write_like_original=False)


def region_item(x0, y0, x1, y1, dx, dy):
    r = Dataset()
    r.RegionLocationMinX0, r.RegionLocationMinY0 = x0, y0
    r.RegionLocationMaxX1, r.RegionLocationMaxY1 = x1, y1
    r.RegionSpatialFormat, r.RegionDataType, r.RegionFlags = 1, 1, 0
    r.PhysicalUnitsXDirection, r.PhysicalUnitsYDirection = 3, 3
    r.PhysicalDeltaX, r.PhysicalDeltaY = dx, dy
    return r


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--example", default=DEFAULT_EXAMPLE)
    parser.add_argument("--size", help="shrink the example to WxH pixels first")
    a = parser.parse_args()
    out = a.outdir
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    colour = Image.open(a.example).convert("RGB")
    if a.size:
        colour = colour.resize(tuple(int(v) for v in a.size.split("x")), Image.BOX)
    grey = colour.convert("L")
    w, h = colour.size
    rgb = np.asarray(colour)
    colour.save(p("colour.png"))
    grey.save(p("grey.png"))
    colour.save(p("colour.bmp"))
    grey.save(p("grey.bmp"))
    colour.save(p("colour.jpg"), quality=90, subsampling=1)

    # The uncompressed base and its re-encodings, all with one region.
    run("img2dcm", "-i", "BMP", p("colour.bmp"), p("rgb_explicit_le.dcm"), "-k", "Modality=US")
    run("dcmodify", "-nb", *region_args(0, 0, 0, w - 1, h - 1, 0.01, 0.01), p("rgb_explicit_le.dcm"))
    base = p("rgb_explicit_le.dcm")
    run("dcmconv", "+ti", base, p("rgb_implicit_le.dcm"))
    run("dcmconv", "+tb", base, p("rgb_explicit_be.dcm"))
    run("dcmconv", "+td", base, p("rgb_deflated.dcm"))
    run("dcmcrle", base, p("rgb_rle.dcm"))
    run("dcmcjpls", base, p("rgb_jpegls.dcm"))
    run("dcmcjpeg", base, p("rgb_jpeg_lossless.dcm"))
    run("dcmcjpeg", "+ee", base, p("rgb_jpeg_extended.dcm"))
    run("dcmcjpeg", "+eb", base, p("rgb_jpeg_baseline.dcm"))
    run("img2dcm", "-i", "JPEG", p("colour.jpg"), p("jpeg_baseline_img2dcm.dcm"), "-k", "Modality=US")

    run("img2dcm", "-i", "BMP", p("grey.bmp"), p("grey_mono2.dcm"), "-k", "Modality=US",
        "-k", "PixelSpacing=0.1\\0.1")
    g = np.asarray(grey)
    pydicom_file(p("grey_mono1.dcm"), h, w, "MONOCHROME1", 1, (255 - g).astype(np.uint8).tobytes())

    ybr = convert_color_space(rgb, "RGB", "YBR_FULL")
    pydicom_file(p("ybr_full.dcm"), h, w, "YBR_FULL", 3, ybr.astype(np.uint8).tobytes())
    even = ybr[:, : w - (w % 2)].astype(np.int32)
    pairs = even.reshape(h, even.shape[1] // 2, 2, 3)
    y = pairs[..., 0]
    cb = (pairs[..., 0, 1] + pairs[..., 1, 1] + 1) // 2
    cr = (pairs[..., 0, 2] + pairs[..., 1, 2] + 1) // 2
    packed = np.stack([y[..., 0], y[..., 1], cb, cr], axis=-1).astype(np.uint8)
    pydicom_file(p("ybr_full_422.dcm"), h, even.shape[1], "YBR_FULL_422", 3, packed.tobytes())

    table = np.arange(256)
    lut = np.stack([table, table // 2 + 64, 255 - table], axis=-1).astype(np.uint8)
    Image.fromarray(lut[g]).save(p("palette.png"))

    def palette(ds):
        for n, tag in enumerate((0x1101, 0x1102, 0x1103)):
            ds.add_new((0x0028, tag), "US", [256, 0, 16])
            ds.add_new((0x0028, tag + 0x100), "OW",
                       (lut[:, n].astype("<u2") * 257).tobytes())
    pydicom_file(p("palette.dcm"), h, w, "PALETTE COLOR", 1, g.astype(np.uint8).tobytes(),
                 extra=palette)

    frames = [rgb, rgb[:, ::-1], rgb[::-1, :]]
    Image.fromarray(np.ascontiguousarray(frames[1])).save(p("cine_2.png"))
    Image.fromarray(np.ascontiguousarray(frames[2])).save(p("cine_3.png"))

    def per_frame_regions(ds):
        items = []
        for deltas in ((0.01, 0.01), (0.02, 0.025), None):
            item = Dataset()
            if deltas:
                item.SequenceOfUltrasoundRegions = [region_item(0, 0, w - 1, h - 1, *deltas)]
            items.append(item)
        ds.PerFrameFunctionalGroupsSequence = items
    pydicom_file(p("cine_3frames.dcm"), h, w, "RGB", 3,
                 b"".join(np.ascontiguousarray(f).tobytes() for f in frames), frames=3,
                 extra=per_frame_regions)
    run("dcmcrle", p("cine_3frames.dcm"), p("cine_3frames_rle.dcm"))

    shutil.copyfile(os.path.join(PYDICOM_FILES, "ExplVR_BigEnd.dcm"), p("explvr_bigend.dcm"))
    Image.fromarray(pydicom.dcmread(p("explvr_bigend.dcm")).pixel_array).save(p("explvr_bigend.png"))

    # Calibration variants.
    derive(out, "rgb_explicit_le.dcm", "cal_no_regions.dcm", "-ea", "(0018,6011)")
    split, strip = w // 2, h * 300 // 471
    derive(out, "cal_no_regions.dcm", "cal_two_regions.dcm",
           *region_args(0, 0, 0, split - 1, h - 1, 0.01, 0.01),
           *region_args(1, split, 0, w - 1, h - 1, 0.01, 0.01))
    derive(out, "cal_no_regions.dcm", "cal_doppler.dcm",
           *region_args(0, 0, 0, w - 1, strip - 1, 0.01, 0.01),
           *region_args(1, 0, strip, w - 1, h - 1, 0.01, 0.5, spatial=3, data_type=3, ux=4, uy=7))
    derive(out, "rgb_explicit_le.dcm", "cal_colour_flow.dcm",
           *region_args(1, w * 100 // 557, h * 100 // 471, w * 400 // 557, h * 300 // 471,
                        0.01, 0.01, data_type=2))
    derive(out, "cal_no_regions.dcm", "cal_units.dcm",
           *region_args(0, 0, 0, w - 1, h - 1, 0.002, 0.01, ux=4, uy=3))
    derive(out, "cal_no_regions.dcm", "cal_unequal.dcm",
           *region_args(0, 0, 0, w - 1, h - 1, 0.01, 0.015), "-i", "PixelSpacing=0.5\\0.5")

    # Refused.
    shutil.copyfile(os.path.join(PYDICOM_FILES, "693_J2KI.dcm"), p("jpeg2000.dcm"))
    shutil.copyfile(os.path.join(PYDICOM_FILES, "CT_small.dcm"), p("ct_16bit.dcm"))
    with open(base, "rb") as f:
        data = f.read()
    with open(p("truncated.dcm"), "wb") as f:
        f.write(data[: len(data) * 6 // 10])
    with open(p("truncated_header.dcm"), "wb") as f:
        f.write(data[:300])
    shutil.copyfile(a.example, p("not_dicom.dcm"))
    derive(out, "grey_mono2.dcm", "huge.dcm", "-m", "Rows=60000", "-m", "Columns=60000")
    derive(out, "grey_mono2.dcm", "no_pixel_data.dcm", "-ea", "(7fe0,0010)")

    for name in ("colour.bmp", "grey.bmp"):
        os.remove(p(name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
