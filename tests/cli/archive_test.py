#!/usr/bin/python3
"""segment --dicomweb against a real archive (Debian's Orthanc with its
DICOMweb plugin, tests/support/orthanc_archive.py), run as a user runs it.

    archive_test.py TOOL LOOPBACK_ONLY_SO SOURCES_DIR

SOURCES_DIR: the result sources of tests/host/dicom_results
(make_result_sources.py), uploaded to the archive first.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

import pydicom

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from orthanc_archive import OrthancArchive  # noqa: E402

TOOL, SHIM, SOURCES = sys.argv[1:4]
del sys.argv[1:4]
FILES = ["calibrated", "uncalibrated", "anisotropic", "cine_3frames"]
ROI = (153, 139, 216, 124)  # the example's lesion
MISSING = "1.2.826.0.1.3680043.10.54321.1"
ARCHIVE = None


def setUpModule():
    global ARCHIVE
    ARCHIVE = OrthancArchive(SHIM).__enter__()
    for name in FILES:
        ARCHIVE.upload(f"{SOURCES}/{name}.dcm")


def tearDownModule():
    ARCHIVE.__exit__(None, None, None)


def uids(name):
    d = pydicom.dcmread(f"{SOURCES}/{name}.dcm", stop_before_pixels=True)
    return d.StudyInstanceUID, d.SeriesInstanceUID, d.SOPInstanceUID


def archive_args(url=None):
    return ["--dicomweb", url or ARCHIVE.url, "--dicomweb-credentials", ARCHIVE.credentials_file,
            "--dicomweb-retries", "1", "--dicomweb-timeout", "10"]


def run(*args, **kwargs):
    env = dict(os.environ, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    env.pop("LESION_DICOMWEB_CREDENTIALS", None)
    return subprocess.run([TOOL, *args], capture_output=True, text=True, env=env, timeout=300, **kwargs)


class Segment(unittest.TestCase):
    def test_an_archive_instance_gives_the_outline_of_its_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            study, series, instance = uids("cine_3frames")
            roi = ",".join(map(str, ROI))
            fetched = run("segment", *archive_args(), "--study", study, "--series", series, "--instance", instance,
                          "--frame", "2", "--roi", roi, "--json", f"{tmp}/a.json")
            self.assertEqual(fetched.returncode, 0, fetched.stderr)
            local = run("segment", f"{SOURCES}/cine_3frames.dcm", "--frame", "2", "--roi", roi, "--json", f"{tmp}/b.json")
            self.assertEqual(local.returncode, 0, local.stderr)
            a, b = (json.loads(pathlib.Path(f"{tmp}/{n}.json").read_text()) for n in "ab")
            self.assertEqual(a["points"], b["points"])
            self.assertEqual(a["measurements"], b["measurements"])
            self.assertEqual(a["frame"], 2)
            self.assertEqual(a["image"], f"{ARCHIVE.url}/studies/{study}/series/{series}/instances/{instance}")

    def test_refusals_are_one_line_naming_the_archive_status(self):
        study, series, _ = uids("calibrated")
        roi = ",".join(map(str, ROI))
        for args, says in [
            (archive_args() + ["--study", study, "--series", series, "--instance", MISSING], "404 Not Found"),
            (["--dicomweb", ARCHIVE.url, "--study", study, "--series", series, "--instance", MISSING], "401"),
            (archive_args() + ["--study", study, "--series", series, "--instance", "1.2/../3"], "not a DICOM UID"),
            (archive_args("http://user:pw@127.0.0.1:1/dicom-web") + ["--study", study, "--series", series,
                                                                      "--instance", MISSING], "credentials file"),
        ]:
            with self.subTest(says=says):
                result = run("segment", *args, "--roi", roi)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertIn(says, result.stderr)
        usage = run("segment", f"{SOURCES}/calibrated.dcm", "--dicomweb", ARCHIVE.url, "--roi", roi)
        self.assertEqual(usage.returncode, 2, usage.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
