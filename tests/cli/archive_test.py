#!/usr/bin/python3
"""segment --dicomweb and batch against a real archive (Debian's Orthanc
with its DICOMweb plugin, tests/support/orthanc_archive.py), run as a user
runs them, with a small proxy in front of the archive to inject server
errors and to be stopped.

    archive_test.py TOOL LOOPBACK_ONLY_SO SOURCES_DIR

SOURCES_DIR: the result sources of tests/host/dicom_results
(make_result_sources.py), uploaded to the archive first.
"""
import csv
import http.client
import http.server
import json
import os
import socketserver
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pydicom

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from orthanc_archive import OrthancArchive  # noqa: E402

TOOL, SHIM, SOURCES = sys.argv[1:4]
VALIDATE = pathlib.Path(__file__).resolve().parents[1] / "host" / "dicom_results" / "validate_dicom_results.sh"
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


def archive_args(url=None, retries=1):
    return ["--dicomweb", url or ARCHIVE.url, "--dicomweb-credentials", ARCHIVE.credentials_file,
            "--dicomweb-retries", str(retries), "--dicomweb-timeout", "10"]


def tool_environment():
    env = dict(os.environ, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    env.pop("LESION_DICOMWEB_CREDENTIALS", None)
    return env


def run(*args, **kwargs):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, env=tool_environment(), timeout=300, **kwargs)


def run_measured(*args):
    """The tool's run and its own peak resident size in MiB."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        child = subprocess.Popen([TOOL, *args], stdout=out, stderr=err, text=True, env=tool_environment())
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(child.args, child.returncode, out.read(), err.read()), usage.ru_maxrss / 1024


def read_table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class FaultyProxy:
    """An HTTP proxy to the archive on a free loopback port: 500 for every
    request naming one of `failing`; stop() makes it a closed port."""

    def __init__(self, failing=()):
        self.failing = set(failing)
        target = ARCHIVE.rest.split("//")[1]

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(handler):
                handler.forward()

            def do_POST(handler):
                handler.forward()

            def forward(handler):
                body = handler.rfile.read(int(handler.headers.get("Content-Length", 0) or 0))
                if any(uid in handler.path for uid in self.failing):
                    handler.send_response(500)
                    handler.send_header("Content-Length", "0")
                    handler.end_headers()
                    return
                upstream = http.client.HTTPConnection(target, timeout=30)
                headers = {k: v for k, v in handler.headers.items() if k.lower() not in ("host", "connection")}
                upstream.request(handler.command, handler.path, body=body or None, headers=headers)
                answer = upstream.getresponse()
                data = answer.read()
                handler.send_response(answer.status)
                for k, v in answer.getheaders():
                    if k.lower() not in ("connection", "keep-alive", "transfer-encoding", "content-length"):
                        handler.send_header(k, v)
                handler.send_header("Content-Length", str(len(data)))
                handler.send_header("Connection", "close")
                handler.end_headers()
                handler.wfile.write(data)
                upstream.close()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/dicom-web"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def manifest_rows(count):
    """`count` rows over the uploaded images (the cine's three frames among
    them), the rectangle moved a pixel at a time."""
    images = [(name, frame) for name in FILES for frame in ((1, 2, 3) if name == "cine_3frames" else (1,))]
    rows = []
    for i in range(count):
        name, frame = images[i % len(images)]
        study, series, instance = uids(name)
        shift = i // len(images)
        rows.append([study, series, instance, frame, ROI[0] + shift % 20, ROI[1] + shift // 20, ROI[2], ROI[3],
                     f"{name} {i}"])
    return rows


def write_manifest(path, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["study_uid", "series_uid", "instance_uid", "frame", "roi_x", "roi_y", "roi_w", "roi_h", "note"])
        w.writerows(rows)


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

    def test_store_files_the_results_in_the_image_study_as_the_validators_accept_them(self):
        study, series, instance = uids("anisotropic")
        # A rectangle no other test draws: a result the archive does not hold yet.
        roi = ",".join(map(str, (ROI[0] - 3, ROI[1] - 2, ROI[2] + 5, ROI[3] + 4)))
        before = {i["ID"] for i in ARCHIVE.instance_tags(study)}
        stored = []
        for _ in range(2):
            result = run("segment", *archive_args(), "--study", study, "--series", series, "--instance", instance,
                         "--roi", roi, "--store")
            self.assertEqual(result.returncode, 0, result.stderr)
            stored += [l for l in result.stdout.splitlines() if l.startswith("stored: ")]
        # The second store was of the same result: the same UIDs, nothing added.
        self.assertEqual(len(stored), 2, stored)
        self.assertEqual(stored[0], stored[1])
        report, segmentation = stored[0].split("report ")[1].split(", segmentation ")
        segmentation = segmentation.split(" ")[0]
        added = {i["SOPInstanceUID"]: i for i in ARCHIVE.instance_tags(study) if i["ID"] not in before}
        self.assertEqual(set(added), {report, segmentation})
        with tempfile.TemporaryDirectory() as tmp:
            for uid, kind, sop_class in ((report, "sr", "1.2.840.10008.5.1.4.1.1.88.22"),
                                         (segmentation, "seg", "1.2.840.10008.5.1.4.1.1.66.4")):
                path = pathlib.Path(tmp) / f"stored_{kind}.dcm"
                path.write_bytes(ARCHIVE.get_bytes(f"/instances/{added[uid]['ID']}/file"))
                d = pydicom.dcmread(path)
                self.assertEqual(d.SOPClassUID, sop_class)
                self.assertEqual(d.StudyInstanceUID, study)
                self.assertNotEqual(d.SeriesInstanceUID, series)
                if kind == "sr":
                    evidence = d.CurrentRequestedProcedureEvidenceSequence[0]
                    referenced = [i.ReferencedSOPInstanceUID for s in evidence.ReferencedSeriesSequence
                                  for i in s.ReferencedSOPSequence]
                    self.assertIn(instance, referenced)
                    self.assertIn(segmentation, referenced)
                else:
                    source = d.PerFrameFunctionalGroupsSequence[0].DerivationImageSequence[0].SourceImageSequence[0]
                    self.assertEqual(source.ReferencedSOPInstanceUID, instance)
            validated = subprocess.run(["bash", str(VALIDATE), tmp, "2"], capture_output=True, text=True)
            self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)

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


class Batch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def batch(self, manifest, *extra, url=None):
        return run("batch", str(manifest), *archive_args(url), "--out", str(self.dir / "results.csv"), *extra)

    def stored_results(self):
        """SOP Instance UID -> Modality of every report and segmentation in the study."""
        study = uids("calibrated")[0]
        return {i["SOPInstanceUID"]: i["Modality"] for i in ARCHIVE.instance_tags(study) if i["Modality"] in ("SR", "SEG")}

    def test_200_rows_on_2_workers_store_each_result_once_through_a_kill_and_report_the_failing_rows(self):
        rows = manifest_rows(198)
        study, series, _ = uids("calibrated")
        rows.append([study, series, MISSING, 1, *ROI, "missing"])
        rows.append([study, series, uids("calibrated")[2], 1, 500, 400, 100, 100, "outside"])
        manifest = self.dir / "manifest.csv"
        write_manifest(manifest, rows)
        results = self.dir / "results.csv"
        before = self.stored_results()
        start = time.monotonic()
        first = subprocess.Popen([TOOL, "batch", str(manifest), *archive_args(), "--out", str(results), "--jobs", "2",
                                  "--store"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # Killed halfway, as a machine going down would end it.
        while first.poll() is None and (not results.exists() or results.read_text().count("\n") < 100):
            time.sleep(0.01)
        first.send_signal(signal.SIGKILL)
        first.communicate()
        done_before = len(read_table(results))
        self.assertGreater(done_before, 50)
        self.assertLess(done_before, 200, "the batch ended before it was killed")

        second = self.batch(manifest, "--jobs", "2", "--store")
        seconds = time.monotonic() - start
        self.assertEqual(second.returncode, 1, second.stderr)
        self.assertRegex(second.stderr, r"batch: 200 rows, \d+ already done in .*results.csv, \d+ to run")
        table = read_table(results)
        by_row = {}
        for line in table:
            self.assertNotIn(line["row"], by_row, "a row written twice")
            by_row[line["row"]] = line
        self.assertEqual(sorted(map(int, by_row)), list(range(2, 202)))
        self.assertEqual(by_row["200"]["status"], "failed")
        self.assertIn("404 Not Found", by_row["200"]["error"])
        self.assertEqual(by_row["201"]["status"], "failed")
        self.assertIn("does not lie inside the 557 x 471 image", by_row["201"]["error"])
        self.assertIn("row 200 failed", second.stderr)
        ok = [line for line in table if line["status"] == "stored"]
        self.assertEqual(len(ok), 198, [line["error"] for line in table if line["status"] != "stored"])
        # Each row's outline is the one segment gives for its image and rectangle.
        for line in (by_row["2"], by_row["7"], by_row["150"]):
            name = line["note"].split()[0]
            roi = ",".join(line[k] for k in ("roi_x", "roi_y", "roi_w", "roi_h"))
            run("segment", f"{SOURCES}/{name}.dcm", "--frame", line["frame"], "--roi", roi,
                "--json", str(self.dir / "one.json"))
            points = json.loads((self.dir / "one.json").read_text())["points"]
            self.assertEqual(line["outline"], ";".join(f"{x} {y}" for x, y in points), line["note"])
            self.assertEqual(int(line["points"]), len(points))
        self.assertEqual(by_row["2"]["spacing_source"], "ultrasound_region")
        self.assertNotEqual(by_row["2"]["long_axis_mm"], "")
        self.assertEqual(by_row["3"]["long_axis_mm"], "")  # uncalibrated
        # Each result stored once: the archive holds exactly the table's
        # reports and segmentations (rows with the same outline are one result).
        added = {uid: m for uid, m in self.stored_results().items() if uid not in before}
        self.assertEqual({u for u, m in added.items() if m == "SR"}, {line["sr_uid"] for line in ok})
        self.assertEqual({u for u, m in added.items() if m == "SEG"}, {line["seg_uid"] for line in ok})
        print(f"batch of 200 rows on 2 workers, stored, killed and resumed: {seconds:.1f} s", file=sys.stderr)

        third = self.batch(manifest, "--store")
        self.assertIn("198 already done", third.stderr)
        self.assertEqual(len(read_table(results)), 200)
        # Two workers on the same rows at once (the first 40, from scratch):
        # every result they store is one the archive holds already.
        overlap = self.dir / "overlap.csv"
        write_manifest(overlap, rows[:40])
        overlapping = [subprocess.Popen([TOOL, "batch", str(overlap), *archive_args(), "--store", "--out",
                                         str(self.dir / f"again{k}.csv")], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL) for k in (1, 2)]
        for p in overlapping:
            p.wait(timeout=300)
        self.assertEqual(self.stored_results().keys() - before.keys(), added.keys())

    def test_server_errors_and_a_stopped_server_fail_their_rows_and_a_rerun_mends_them(self):
        rows = manifest_rows(12)
        manifest = self.dir / "manifest.csv"
        write_manifest(manifest, rows)
        proxy = FaultyProxy(failing={uids("uncalibrated")[2]})
        try:
            injected = self.batch(manifest, "--jobs", "2", url=proxy.url)
        finally:
            proxy.stop()
        self.assertEqual(injected.returncode, 1, injected.stderr)
        table = {line["row"]: line for line in read_table(self.dir / "results.csv")}
        for line in table.values():
            failing = line["instance_uid"] == uids("uncalibrated")[2]
            self.assertEqual(line["status"], "failed" if failing else "outlined", line)
            if failing:
                self.assertIn("answered 500", line["error"])
                self.assertIn("(2 attempts)", line["error"])
        # The proxy stopped: every remaining row fails on the refused
        # connection, and the run still ends.
        stopped = self.batch(manifest, url=proxy.url)
        self.assertEqual(stopped.returncode, 1, stopped.stderr)
        self.assertRegex(stopped.stderr, "10 already done in .*, 2 to run")
        for line in read_table(self.dir / "results.csv"):
            if line["status"] == "failed":
                self.assertRegex(line["error"], "onnect")
        mended = self.batch(manifest)
        self.assertEqual(mended.returncode, 0, mended.stderr)
        self.assertTrue(all(line["status"] == "outlined" for line in read_table(self.dir / "results.csv")))

    def test_an_archive_that_stays_down_stops_the_batch_after_20_rows(self):
        manifest = self.dir / "manifest.csv"
        write_manifest(manifest, manifest_rows(60))
        proxy = FaultyProxy()
        proxy.stop()
        down = run("batch", str(manifest), *archive_args(proxy.url, retries=0), "--jobs", "2",
                   "--out", str(self.dir / "results.csv"))
        self.assertEqual(down.returncode, 1, down.stderr)
        self.assertRegex(down.stderr, r"stopped: 20 rows in a row could not reach the archive; \d+ rows left")
        table = read_table(self.dir / "results.csv")
        self.assertTrue(20 <= len(table) <= 22, len(table))
        self.assertTrue(all(line["status"] == "failed" for line in table))

    def test_shards_split_the_rows_and_a_cut_last_line_runs_again(self):
        manifest = self.dir / "manifest.csv"
        write_manifest(manifest, manifest_rows(9))
        seen = []
        for k in (1, 2, 3):
            out = self.dir / f"shard{k}.csv"
            result = run("batch", str(manifest), *archive_args(), "--shard", f"{k}/3", "--out", str(out))
            self.assertEqual(result.returncode, 0, result.stderr)
            seen += [int(line["row"]) for line in read_table(out)]
        self.assertEqual(sorted(seen), list(range(2, 11)))
        # A kill in the middle of a line: the rerun drops that line and runs its row again.
        out = self.dir / "shard1.csv"
        text = out.read_text()
        out.write_text(text[: len(text) - 20])
        again = run("batch", str(manifest), *archive_args(), "--shard", "1/3", "--out", str(out))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("2 already done", again.stderr)
        self.assertEqual(sorted(int(line["row"]) for line in read_table(out)), [2, 5, 8])
        bad = run("batch", str(manifest), *archive_args(), "--shard", "4/3")
        self.assertEqual(bad.returncode, 2, bad.stderr)


class HostileArchive:
    """A server on a free loopback port answering every WADO-RS request with
    `answer(handler)`, a store with `store_reply`, and counting the stores."""

    def __init__(self, answer, store_reply=None):
        self.stores = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                try:
                    answer(self)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                self.close_connection = True

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", 0) or 0))
                outer.stores += 1
                body = store_reply or b""
                self.send_response(200)
                self.send_header("Content-Type", "application/dicom+json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/dicom-web"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def reply(handler, status, content_type, body, extra=()):
    handler.send_response(status)
    handler.send_header("Content-Type", content_type)
    for k, v in extra:
        handler.send_header(k, v)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


class Hostile(unittest.TestCase):
    """Bad answers from the archive: each a one-line error naming it, the
    memory bounded, nothing stored."""

    def test_bad_answers_are_clear_errors_in_bounded_memory_and_store_nothing(self):
        dicom = pathlib.Path(f"{SOURCES}/calibrated.dcm").read_bytes()
        parts = 'multipart/related; type="application/dicom"; boundary=B'
        whole = b"--B\r\nContent-Type: application/dicom\r\n\r\n" + dicom + b"\r\n--B--\r\n"
        elsewhere = HostileArchive(lambda h: reply(h, 200, parts, whole))

        def endless(h):
            h.send_response(200)
            h.send_header("Content-Type", parts)
            h.end_headers()
            h.wfile.write(b"--B\r\n\r\n")
            chunk = b"x" * (1 << 20)
            for _ in range(1024):  # a gigabyte, unless the tool stops reading
                h.wfile.write(chunk)

        def declared(h):
            h.send_response(200)
            h.send_header("Content-Type", parts)
            h.send_header("Content-Length", str(10 * 2 ** 30))
            h.end_headers()
            h.wfile.write(whole)

        cases = [
            ("wrong content type", lambda h: reply(h, 200, "text/html", b"<html>sign in</html>"),
             "text/html, not multipart/related", None),
            ("truncated multipart", lambda h: reply(h, 200, parts, whole[: len(whole) // 2]), "truncated", None),
            ("endless stream", endless, "past the limit of 8 MiB", None),
            ("10 GB declared", declared, "declares 10737418240 bytes", None),
            ("redirect to another host", lambda h: reply(h, 302, "text/plain", b"", [("Location", elsewhere.url + "/x")]),
             "(another host)", None),
            ("invalid JSON from the store", lambda h: reply(h, 200, parts, whole), "not valid JSON", b"{\"00081199\": ["),
        ]
        study, series, instance = uids("calibrated")
        peaks = {}
        for what, answer, says, store_reply in cases:
            with self.subTest(what):
                archive = HostileArchive(answer, store_reply)
                try:
                    result, peaks[what] = run_measured(
                        "segment", "--dicomweb", archive.url, "--dicomweb-retries", "0", "--dicomweb-max-instance",
                        "8", "--study", study, "--series", series, "--instance", instance, "--roi",
                        ",".join(map(str, ROI)), "--store")
                finally:
                    archive.close()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertIn(says, result.stderr)
                self.assertEqual(archive.stores, 0 if store_reply is None else 1, what)
                self.assertNotIn("stored:", result.stdout)
        elsewhere.close()
        self.assertEqual(elsewhere.stores, 0)
        # The endless and the declared gigabytes cost what a small refused
        # answer does, and the bound of 8 MiB, not what was sent.
        for what in ("endless stream", "10 GB declared"):
            self.assertLess(peaks[what], peaks["wrong content type"] + 64, f"{what}: {peaks}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
