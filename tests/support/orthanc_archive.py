#!/usr/bin/env python3
"""A test archive: Debian's Orthanc with its DICOMweb plugin, started for one
test and stopped by it.

It listens on 127.0.0.1 only (loopback_only.so preloaded: Orthanc 1.10 binds
every interface and has no setting for the address; RemoteAccessAllowed is
false besides), on a free port, with its configuration and storage in a
temporary folder, its DICOM port off, and HTTP basic authentication with a
user and a password made for the run.

As a module: `with OrthancArchive(shim) as archive:` (archive.url, .rest,
.credentials_file, .upload(path), .count_instances(), ...). As a program, it
runs a command against an archive and returns the command's status:

    orthanc_archive.py --shim LOOPBACK_ONLY_SO [--upload FILE]... -- COMMAND...

with these in the command's environment:
    LESION_TEST_ARCHIVE_URL          the DICOMweb root, http://127.0.0.1:PORT/dicom-web
    LESION_TEST_ARCHIVE_REST         Orthanc's own REST root, for the tests' checks
    LESION_TEST_ARCHIVE_CREDENTIALS  a credentials file ("basic USER:PASSWORD")
"""
import argparse
import base64
import ctypes
import json
import os
import pathlib
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

ORTHANC = "/usr/sbin/Orthanc"
DICOMWEB_PLUGIN = "/usr/share/orthanc/plugins/libOrthancDicomWeb.so"
START_SECONDS = 30
# The archive is on this machine: no proxy of the environment in between.
LOOPBACK = urllib.request.build_opener(urllib.request.ProxyHandler({}))
NO_PROXY = "127.0.0.1,localhost"


def die_with_parent():
    """In the child before exec: Orthanc gets SIGTERM when its starter dies,
    however it dies, so that no archive outlives its test."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class OrthancArchive:
    def __init__(self, shim, config=None, env=None):
        """`config`: more of Orthanc's settings (LuaScripts, StableAge, ...);
        `env`: more of its environment."""
        self.shim = str(pathlib.Path(shim).resolve())
        self.extra_config = dict(config or {})
        self.extra_env = dict(env or {})
        self.folder = None
        self.process = None

    # -- lifetime ------------------------------------------------------------
    def __enter__(self):
        for path in (ORTHANC, DICOMWEB_PLUGIN):
            if not os.path.exists(path):
                raise RuntimeError(f"{path} is missing: bash scripts/setup-debian.sh installs orthanc and orthanc-dicomweb")
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="lesion-orthanc-"))
        self.user, self.password = "lesion", secrets.token_hex(12)
        (self.folder / "credentials").write_text(f"basic {self.user}:{self.password}\n")
        os.chmod(self.folder / "credentials", 0o600)
        self.credentials_file = str(self.folder / "credentials")
        try:
            # A port taken between choosing and binding: choose again.
            for _ in range(3):
                self.port = free_port()
                self.url = f"http://127.0.0.1:{self.port}/dicom-web"
                self.rest = f"http://127.0.0.1:{self.port}"
                if self._start():
                    return self
            raise RuntimeError("Orthanc did not start:\n" + self.log_tail())
        except BaseException:
            self.__exit__()
            raise

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _start(self):
        config = {
            "Name": "lesion-contour-test",
            "StorageDirectory": str(self.folder / "storage"),
            "IndexDirectory": str(self.folder / "storage"),
            "Plugins": [DICOMWEB_PLUGIN],
            "HttpPort": self.port,
            "RemoteAccessAllowed": False,
            "AuthenticationEnabled": True,
            "RegisteredUsers": {self.user: self.password},
            "DicomServerEnabled": False,
            "OrthancExplorerEnabled": False,
            "WebDavEnabled": False,
            "HttpDescribeErrors": True,
            "DicomWeb": {"Enable": True, "Root": "/dicom-web/", "EnableWado": False},
            **self.extra_config,
        }
        (self.folder / "orthanc.json").write_text(json.dumps(config))
        env = dict(os.environ, **self.extra_env, LD_PRELOAD=self.shim)
        env.pop("ASAN_OPTIONS", None)
        self.log = open(self.folder / "orthanc.log", "wb")
        self.process = subprocess.Popen([ORTHANC, str(self.folder / "orthanc.json")], stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                                        preexec_fn=die_with_parent)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.log.close()
                return False
            try:
                self.get_json("/system")
                return True
            except (OSError, urllib.error.URLError):
                time.sleep(0.1)
        self.stop()
        return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.log.close()
        self.process = None

    def log_tail(self, lines=30):
        path = self.folder / "orthanc.log"
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:]) if path.exists() else ""

    # -- Orthanc's own REST API, for the tests' checks -----------------------
    def _request(self, method, path, body=None, content_type=None):
        request = urllib.request.Request(self.rest + path, data=body, method=method)
        token = base64.b64encode(f"{self.user}:{self.password}".encode()).decode()
        request.add_header("Authorization", f"Basic {token}")
        if content_type:
            request.add_header("Content-Type", content_type)
        with LOOPBACK.open(request, timeout=30) as answer:
            return answer.read()

    def get_json(self, path):
        return json.loads(self._request("GET", path))

    def get_bytes(self, path):
        return self._request("GET", path)

    def upload(self, path):
        """Stores a DICOM file; returns Orthanc's answer (ID, ParentStudy, ...)."""
        return json.loads(self._request("POST", "/instances", pathlib.Path(path).read_bytes(), "application/dicom"))

    def count_instances(self):
        return self.get_json("/statistics")["CountInstances"]

    def delete_study(self, orthanc_id):
        self._request("DELETE", f"/studies/{orthanc_id}")

    def instance_tags(self, study_uid):
        """The simplified tags of every instance of the study with this UID."""
        found = json.loads(self._request("POST", "/tools/find", json.dumps(
            {"Level": "Instance", "Query": {"StudyInstanceUID": study_uid}, "Expand": True}).encode(),
            "application/json"))
        return [self.get_json(f"/instances/{i['ID']}/simplified-tags") | {"ID": i["ID"]} for i in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shim", required=True, help="loopback_only.so")
    parser.add_argument("--upload", action="append", default=[], help="a DICOM file to store first")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")
    # ctest's timeout ends the harness with SIGTERM: leave through the
    # archive's exit, which stops it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    with OrthancArchive(args.shim) as archive:
        for path in args.upload:
            archive.upload(path)
        env = dict(os.environ, LESION_TEST_ARCHIVE_URL=archive.url, LESION_TEST_ARCHIVE_REST=archive.rest,
                   LESION_TEST_ARCHIVE_CREDENTIALS=archive.credentials_file, no_proxy=NO_PROXY, NO_PROXY=NO_PROXY)
        status = subprocess.call(command, env=env)
        if status != 0:
            print("orthanc_archive: the command failed; Orthanc's log ends:\n" + archive.log_tail(), file=sys.stderr)
        return status


if __name__ == "__main__":
    sys.exit(main())
