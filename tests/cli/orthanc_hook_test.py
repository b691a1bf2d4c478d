#!/usr/bin/python3
"""docs/orthanc-lesion-contour.lua in Orthanc as a site would load it: a new
ultrasound study with a rectangle from the reporting system is queued and
the batch it starts stores the results into the study.

    orthanc_hook_test.py TOOL LOOPBACK_ONLY_SO SOURCES_DIR
"""
import csv
import fcntl
import os
import pathlib
import sys
import tempfile
import time
import unittest

import pydicom

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from orthanc_archive import OrthancArchive  # noqa: E402

TOOL, SHIM, SOURCES = sys.argv[1:4]
del sys.argv[1:4]
HOOK = pathlib.Path(__file__).resolve().parents[2] / "docs" / "orthanc-lesion-contour.lua"


class OrthancHook(unittest.TestCase):
    def test_a_stable_ultrasound_study_gets_its_results(self):
        with tempfile.TemporaryDirectory() as queue:
            queue = pathlib.Path(queue)
            source = pydicom.dcmread(f"{SOURCES}/calibrated.dcm", stop_before_pixels=True)
            (queue / "rectangles.csv").write_text(f"{source.SOPInstanceUID},1,153,139,216,124\n"
                                                  "1.2.3.4.5,1,1,1,10,10\n")
            env = {"LESION_CONTOUR_QUEUE": str(queue), "LESION_CONTOUR_CONFIG": str(queue / "lesion-contour.conf"),
                   "PATH": f"{pathlib.Path(TOOL).resolve().parent}:{os.environ['PATH']}",
                   "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"}
            with OrthancArchive(SHIM, config={"LuaScripts": [str(HOOK)], "StableAge": 1}, env=env) as archive:
                # The tool's settings name the archive; the hook knows nothing of it.
                (queue / "lesion-contour.conf").write_text(
                    f'[batch]\ndicomweb = "{archive.url}"\ndicomweb-credentials = "{archive.credentials_file}"\n')
                archive.upload(f"{SOURCES}/calibrated.dcm")
                results = queue / "results.csv"
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not (results.exists() and "stored" in results.read_text()):
                    time.sleep(0.2)
                self.assertTrue(results.exists(), (queue / "batch.log").read_text() if (queue / "batch.log").exists()
                                else archive.log_tail())
                with open(queue / "inbox.csv", newline="") as f:
                    inbox = list(csv.DictReader(f))
                self.assertEqual([r["instance_uid"] for r in inbox], [source.SOPInstanceUID])
                with open(results, newline="") as f:
                    line = list(csv.DictReader(f))[0]
                self.assertEqual(line["status"], "stored", line["error"])
                stored = {i["SOPInstanceUID"]: i["Modality"] for i in archive.instance_tags(source.StudyInstanceUID)}
                self.assertEqual(stored.get(line["sr_uid"]), "SR")
                self.assertEqual(stored.get(line["seg_uid"]), "SEG")
                # The batch the hook started has ended (its lock is free) before the queue goes.
                with open(queue / "batch.lock", "a") as lock:
                    for _ in range(300):
                        try:
                            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                            break
                        except BlockingIOError:
                            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
