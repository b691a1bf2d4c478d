#!/usr/bin/python3
"""Writes DICOM files a hostile sender or an unusual scanner would send,
each made to one pattern at test time (none copied from elsewhere), from
examples/benign_168.png (557 x 471) by this script's own encoder, pydicom
and DCMTK's dcmcjpeg and dcmcjpls.

    tests/host/dicom/make_hostile_dicom.py OUTDIR [--small] [--size WxH]

--small leaves out the files of many megabytes, --size shrinks the example
first (the fuzzer's seeds: both, 32 x 24).

Unless named otherwise a file is explicit VR little endian, MONOCHROME2, the
example as grey, with one 2-D tissue region over the image of 0.0075 cm
(0.075 mm) a pixel and the study, series and SOP instance UIDs results need.

Structure:
  nesting_N.dcm            a sequence of undefined length nested N deep (16 and
                           17 around the reader's limit; 6000, which overflowed
                           DCMTK's recursive parser)
  items_4000000.dcm        a sequence of four million empty items (32 MB)
  objects_N.dcm            N data elements and items in all (100,000 and 100,001,
                           around the reader's limit), most of them empty items
  regions_100000.dcm       100,000 ultrasound regions (13 MB)
  regions_300.dcm          300 ultrasound regions, the first over the image
Pixel data that lies:
  jpeg_PROCESS_8x8.dcm     a JPEG (baseline, extended, lossless, JPEG-LS) whose
                           frame header says 8 x 8 inside a 557 x 471 image
  jpeg_baseline_500x400.dcm  the same with a 500 x 400 frame header
  jpeg_baseline_channels.dcm a one-component JPEG in an RGB image
  deflate_bomb.dcm         deflated, 1 MB inflating to 1 GiB of Pixel Data
  deflate_private.dcm      deflated, a 1 GiB private element before the pixels
  native_long.dcm          uncompressed Pixel Data 16 times its one frame
Calibration:
  delta_huge.dcm, delta_1e160.dcm, delta_denormal.dcm, delta_tiny.dcm,
  delta_large.dcm          Physical Delta X and Y of 1.7e308, 1e160, 5e-324,
                           9.9e-6 and 1.01 cm
  delta_negative.dcm       Physical Delta X -0.0075 (an axis drawn right to
                           left), after a graphics region over the image
  regions_in_derivation.dcm  per-frame functional groups whose item holds a
                           Derivation Image Sequence with 0.05 cm regions; the
                           file's own regions 0.0075 cm at the top level
Real-world patterns:
  tiff_preamble.dcm        a 1 x 1 TIFF header in the 128-byte preamble
  jpeg_fragments_8frames.dcm  8 frames of JPEG baseline (the example shifted right
                           16 more columns each frame), each split over fragments
                           of 1 KB, empty basic offset table (dcmcjpeg)
  jpeg_offsets_8frames.dcm  the same frames with an offset table, one fragment each
  jpegxl.dcm, htj2k.dcm    transfer syntaxes 1.2.840.10008.1.2.4.111 and .203
  legacy_date_time.dcm     Study Date 2001.02.03, Study Time 10:20:30
  bad_date_time.dcm        Study Date 2001-13-45, Study Time 25:61
  long_values.dcm          a 10,000-character Patient's Name, a 5,000-character
                           Patient ID, a 3,000-character Accession Number
  long_name.dcm            a 10,000-character Patient's Name, a 3,000-character
                           Study Description, a 200-character Institution Name
  bad_patient_id.dcm       a backslash in the Patient ID
  control_characters.dcm   a Patient's Name and Study Description with control
                           characters (TAB, BEL, ESC without a character set)
  long_study_uid.dcm       a 65-character Study Instance UID
  laterality_left.dcm      Laterality L, with patient attributes the results copy
  utf8.dcm                 Specific Character Set ISO_IR 192, a Patient's Name
                           of "M" and 40 e-acute (81 bytes; byte 64 starts a character)
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
import pydicom
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "..", "examples", "benign_168.png")
US_IMAGE = "1.2.840.10008.5.1.4.1.1.6.1"
US_MULTIFRAME_IMAGE = "1.2.840.10008.5.1.4.1.1.3.1"
EXPLICIT_LE = "1.2.840.10008.1.2.1"
DEFLATED = "1.2.840.10008.1.2.1.99"
ROOT = "1.2.826.0.1.3680043.10.1077."  # the UIDs of these test files

LONG_VRS = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}
UNDEFINED = 0xFFFFFFFF


def tag_bytes(tag):
    return struct.pack("<HH", tag >> 16, tag & 0xFFFF)


def element(tag, vr, value):
    """One explicit VR little endian element; text padded to an even length."""
    if isinstance(value, str):
        value = value.encode("latin-1")
    if len(value) % 2:
        value += b"\0" if vr in ("UI", "OB") else b" "
    if vr in LONG_VRS:
        return tag_bytes(tag) + vr.encode() + b"\0\0" + struct.pack("<I", len(value)) + value
    return tag_bytes(tag) + vr.encode() + struct.pack("<H", len(value)) + value


def us(tag, v):
    return element(tag, "US", struct.pack("<H", v))


def ul(tag, v):
    return element(tag, "UL", struct.pack("<I", v))


def fd(tag, v):
    return element(tag, "FD", struct.pack("<d", v))


def item(content, undefined=False):
    if undefined:
        return tag_bytes(0xFFFEE000) + struct.pack("<I", UNDEFINED) + content + tag_bytes(0xFFFEE00D) + b"\0\0\0\0"
    return tag_bytes(0xFFFEE000) + struct.pack("<I", len(content)) + content


def sequence(tag, items, undefined=False):
    body = b"".join(items)
    if undefined:
        return tag_bytes(tag) + b"SQ\0\0" + struct.pack("<I", UNDEFINED) + body + tag_bytes(0xFFFEE0DD) + b"\0\0\0\0"
    return tag_bytes(tag) + b"SQ\0\0" + struct.pack("<I", len(body)) + body


def region(x1, y1, dx, dy, x0=0, y0=0, spatial=1, data_type=1):
    return item(ul(0x00186018, x0) + ul(0x0018601A, y0) + ul(0x0018601C, x1) + ul(0x0018601E, y1)
                + us(0x00186012, spatial) + us(0x00186014, data_type) + ul(0x00186016, 0)
                + us(0x00186024, 3) + us(0x00186026, 3) + fd(0x0018602C, dx) + fd(0x0018602E, dy))


def regions(items):
    return sequence(0x00186011, items)


def base_elements(name, instance, sop_class):
    """The identifiers and modality every file has."""
    return {0x00080016: element(0x00080016, "UI", sop_class), 0x00080018: element(0x00080018, "UI", instance),
            0x00080060: element(0x00080060, "CS", "US"),
            0x0020000D: element(0x0020000D, "UI", ROOT + "2." + str(zlib.crc32((name + "study").encode()))),
            0x0020000E: element(0x0020000E, "UI", ROOT + "3." + str(zlib.crc32((name + "series").encode())))}


def file_bytes(name, elements, syntax=EXPLICIT_LE, preamble=b"\0" * 128, sop_class=US_IMAGE):
    """Preamble, DICM, the meta header and `elements` (a dict from tag to the
    encoded element, written in tag order), the dataset deflated for the
    deflated syntax."""
    instance = ROOT + str(zlib.crc32(name.encode()))
    meta = (element(0x00020001, "OB", b"\0\1") + element(0x00020002, "UI", sop_class)
            + element(0x00020003, "UI", instance) + element(0x00020010, "UI", syntax)
            + element(0x00020012, "UI", ROOT + "1"))
    head = preamble + b"DICM" + ul(0x00020000, len(meta)) + meta
    base = base_elements(name, instance, sop_class)
    base.update(elements)
    return head, b"".join(base[t] for t in sorted(base))


def write(out, name, elements, **kwargs):
    head, dataset = file_bytes(name, elements, **kwargs)
    with open(os.path.join(out, name), "wb") as f:
        f.write(head + dataset)


def grey_image(grey, rows=None, columns=None):
    h, w = grey.shape
    return {0x00280002: us(0x00280002, 1), 0x00280004: element(0x00280004, "CS", "MONOCHROME2"),
            0x00280010: us(0x00280010, rows or h), 0x00280011: us(0x00280011, columns or w),
            0x00280100: us(0x00280100, 8), 0x00280101: us(0x00280101, 8), 0x00280102: us(0x00280102, 7),
            0x00280103: us(0x00280103, 0), 0x7FE00010: element(0x7FE00010, "OB", grey.tobytes())}


def calibrated(grey, dx=0.0075, dy=0.0075):
    h, w = grey.shape
    elements = grey_image(grey)
    elements[0x00186011] = regions([region(w - 1, h - 1, dx, dy)])
    return elements


def nested(depth):
    """A sequence of undefined length nested `depth` deep (each level's one
    item of undefined length holds the next sequence)."""
    inner = b""
    for _ in range(depth):
        inner = sequence(0x0040A730, [item(inner, undefined=True)], undefined=True)
    return inner


def deflated(out, name, elements, pixel_bytes, private_bytes=0):
    """A deflated file streamed through zlib: the elements, a private element
    of `private_bytes` zeros, then `pixel_bytes` zeros of Pixel Data."""
    head, dataset = file_bytes(name, elements, syntax=DEFLATED)
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    with open(os.path.join(out, name), "wb") as f:
        f.write(head)
        f.write(z.compress(dataset))
        for tag, size in ((0x00291010, private_bytes), (0x7FE00010, pixel_bytes + pixel_bytes % 2)):
            if size == 0:
                continue
            f.write(z.compress(tag_bytes(tag) + b"OB\0\0" + struct.pack("<I", size)))
            for start in range(0, size, len(chunk)):
                f.write(z.compress(chunk[: min(len(chunk), size - start)]))
        f.write(z.flush())


def pydicom_compressed(out, name, pixels, frames, command, *options):
    """A DICOM file of `frames` frames (H x W x 3 RGB or H x W): `pixels`,
    then `pixels` shifted right by 16 more columns each frame, compressed by
    DCMTK's `command`."""
    from pydicom.dataset import FileDataset, FileMetaDataset
    plain = os.path.join(out, name + ".plain")
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = US_MULTIFRAME_IMAGE if frames > 1 else US_IMAGE
    meta.MediaStorageSOPInstanceUID = ROOT + str(zlib.crc32(name.encode()))
    meta.TransferSyntaxUID = EXPLICIT_LE
    ds = FileDataset(plain, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = ROOT + "2.8", ROOT + "3.8"
    ds.Modality = "US"
    ds.Rows, ds.Columns = pixels.shape[:2]
    ds.SamplesPerPixel = 3 if pixels.ndim == 3 else 1
    ds.PhotometricInterpretation = "RGB" if pixels.ndim == 3 else "MONOCHROME2"
    if pixels.ndim == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.PixelData = b"".join(np.ascontiguousarray(np.roll(pixels, 16 * k, axis=1)).tobytes() for k in range(frames))
    ds.save_as(plain, write_like_original=False)
    target = os.path.join(out, name)
    subprocess.run([command, *options, plain, target], check=True, stdout=subprocess.DEVNULL)
    os.remove(plain)
    return target


def transplant(out, name, large, small):
    """`large` with the compressed pixel data of `small` (its fragments, and
    so its JPEG frame header) in place of its own."""
    ds = pydicom.dcmread(large)
    ds.PixelData = pydicom.dcmread(small).PixelData
    ds.save_as(os.path.join(out, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--small", action="store_true")
    parser.add_argument("--size", help="shrink the example to WxH pixels first")
    a = parser.parse_args()
    out = a.outdir
    os.makedirs(out, exist_ok=True)
    picture = Image.open(EXAMPLE).convert("RGB")
    if a.size:
        picture = picture.resize(tuple(int(v) for v in a.size.split("x")), Image.BOX)
    colour = np.asarray(picture)
    grey = np.asarray(picture.convert("L"))
    h, w = grey.shape

    for depth in (16, 17, 6000):
        elements = calibrated(grey)
        elements[0x0040A730] = nested(depth)
        write(out, "nesting_%d.dcm" % depth, elements)

    many = [region(w - 1, h - 1, 0.0075, 0.0075)] + [region(w // 2, h // 2, 0.01, 0.01, x0=1, y0=1)] * 299
    elements = grey_image(grey)
    elements[0x00186011] = regions(many)
    write(out, "regions_300.dcm", elements)
    if not a.small:
        elements = grey_image(grey)
        elements[0x00186011] = regions([region(w - 1, h - 1, 0.0075, 0.0075)] * 100000)
        write(out, "regions_100000.dcm", elements)
        elements = calibrated(grey)
        elements[0x0040A730] = sequence(0x0040A730, [item(b"")] * 4000000)
        write(out, "items_4000000.dcm", elements)
        for total in (100000, 100001):  # elements and items in the data set
            elements = grey_image(grey)
            count = total - len(set(elements) | set(base_elements("", "", ""))) - 1
            elements[0x0040A730] = sequence(0x0040A730, [item(b"")] * count)
            write(out, "objects_%d.dcm" % total, elements)

    # JPEG fragments whose frame header does not describe the image.
    small = {}
    for process, command, options in (("baseline", "dcmcjpeg", ["+eb"]), ("extended", "dcmcjpeg", ["+ee"]),
                                      ("lossless", "dcmcjpeg", []), ("ls", "dcmcjpls", [])):
        big = pydicom_compressed(out, "big_%s.tmp" % process, colour, 1, command, *options)
        small[process] = pydicom_compressed(out, "small_%s.tmp" % process, colour[:8, :8], 1, command, *options)
        transplant(out, "jpeg_%s_8x8.dcm" % process, big, small[process])
        if process == "baseline":
            frame = pydicom_compressed(out, "frame_500x400.tmp", colour[:400, :500], 1, command, *options)
            transplant(out, "jpeg_baseline_500x400.dcm", big, frame)
            one = pydicom_compressed(out, "one_component.tmp", grey, 1, command, *options)
            transplant(out, "jpeg_baseline_channels.dcm", big, one)
            os.remove(frame)
            os.remove(one)
        os.remove(big)
        os.remove(small[process])

    if not a.small:
        deflated(out, "deflate_bomb.dcm", {k: v for k, v in calibrated(grey).items() if k != 0x7FE00010}, 1 << 30)
        deflated(out, "deflate_private.dcm", {k: v for k, v in calibrated(grey).items() if k != 0x7FE00010},
                 h * w, private_bytes=1 << 30)
    elements = calibrated(grey)
    elements[0x7FE00010] = element(0x7FE00010, "OB", grey.tobytes() * 16)
    write(out, "native_long.dcm", elements)

    for name, delta in (("huge", 1.7e308), ("1e160", 1e160), ("denormal", 5e-324), ("tiny", 9.9e-6),
                        ("large", 1.01)):
        write(out, "delta_%s.dcm" % name, calibrated(grey, delta, delta))
    elements = grey_image(grey)
    elements[0x00186011] = regions([region(w - 1, h - 1, 0.0075, 0.0075, spatial=5, data_type=13),
                                    region(w - 1, h - 1, -0.0075, 0.0075)])
    write(out, "delta_negative.dcm", elements)
    elements = calibrated(grey)
    source = item(element(0x00081150, "UI", US_IMAGE) + element(0x00081155, "UI", ROOT + "9"))
    derivation = item(sequence(0x00082112, [source]) + regions([region(w - 1, h - 1, 0.05, 0.05)]))
    elements[0x52009230] = sequence(0x52009230, [item(sequence(0x00089124, [derivation]))])
    write(out, "regions_in_derivation.dcm", elements)

    # A TIFF header of a 1 x 1 image in the preamble, as dual-format files have.
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 4)
    for tag, value in ((256, 1), (257, 1), (258, 8), (273, 100)):
        tiff += struct.pack("<HHII", tag, 3 if tag != 273 else 4, 1, value)
    tiff += struct.pack("<I", 0)
    write(out, "tiff_preamble.dcm", calibrated(grey), preamble=tiff.ljust(128, b"\0"))

    frames = pydicom_compressed(out, "jpeg_fragments_8frames.dcm", colour, 8, "dcmcjpeg", "+eb", "+fs", "1",
                                "-ot")
    os.rename(frames, os.path.join(out, "jpeg_fragments_8frames.dcm"))
    pydicom_compressed(out, "jpeg_offsets_8frames.dcm", colour, 8, "dcmcjpeg", "+eb")

    for name, syntax in (("jpegxl", "1.2.840.10008.1.2.4.111"), ("htj2k", "1.2.840.10008.1.2.4.203")):
        elements = {k: v for k, v in calibrated(grey).items() if k != 0x7FE00010}
        fragments = item(b"") + item(b"\xff\x0a" + bytes(254))
        elements[0x7FE00010] = (tag_bytes(0x7FE00010) + b"OB\0\0" + struct.pack("<I", UNDEFINED) + fragments
                                + tag_bytes(0xFFFEE0DD) + b"\0\0\0\0")
        write(out, name + ".dcm", elements, syntax=syntax)

    def with_text(name, values):
        elements = calibrated(grey)
        for tag, (vr, text) in values.items():
            elements[tag] = element(tag, vr, text)
        write(out, name, elements)

    with_text("legacy_date_time.dcm", {0x00080020: ("DA", "2001.02.03"), 0x00080030: ("TM", "10:20:30")})
    with_text("bad_date_time.dcm", {0x00080020: ("DA", "2001-13-45"), 0x00080030: ("TM", "25:61")})
    with_text("long_values.dcm", {0x00100010: ("PN", "Doe^" + "J" * 9996), 0x00100020: ("LO", "7" * 5000),
                                  0x00080050: ("SH", "A" * 3000)})
    with_text("long_name.dcm", {0x00100010: ("PN", "Doe^" + "J" * 9996), 0x00081030: ("LO", "d" * 3000),
                                0x00080080: ("LO", "Hospital " * 22 + "XY")})
    with_text("bad_patient_id.dcm", {0x00100020: ("LO", "PID\\SECOND")})
    with_text("control_characters.dcm", {0x00100010: ("PN", "Doe\tJane\x07"),
                                         0x00081030: ("LO", "US\x1b breast")})
    elements = calibrated(grey)
    elements[0x0020000D] = element(0x0020000D, "UI", "1." + "2" * 63)
    write(out, "long_study_uid.dcm", elements)
    with_text("laterality_left.dcm", {0x00200060: ("CS", "L"), 0x00100010: ("PN", "Doe^Jane"),
                                      0x00100020: ("LO", "LC-0002"), 0x00100030: ("DA", "19700101"),
                                      0x00100040: ("CS", "F"), 0x00101010: ("AS", "056Y")})
    with_text("utf8.dcm", {0x00080005: ("CS", "ISO_IR 192"),
                           0x00100010: ("PN", ("M" + "\u00e9" * 40).encode("utf-8"))})
    return 0


if __name__ == "__main__":
    sys.exit(main())
