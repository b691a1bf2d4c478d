"""Build hooks the declarative pyproject.toml cannot express.

- The version is the library's own, read from the repository's
  CMakeLists.txt (``project(... VERSION x.y.z ...)``) and written into the
  package as ``_version.py``.
- The repository's LICENSE and THIRD-PARTY-NOTICES are copied beside this
  file, so that the source distribution and the wheel carry them as licence
  files (what a bundled library contains from others is in the notices).
- With the environment variable ``LESION_CONTOUR_BUNDLE_LIBRARY`` set to a
  built or installed shared library, a copy of it goes into the package,
  which then loads it before looking anywhere else but
  ``$LESION_CONTOUR_LIBRARY``; the wheel is then tagged for this platform.
  ``LESION_CONTOUR_BUNDLE_HOST_LIBRARY`` does the same for the host library
  (liblesion_contour_host).
"""
import os
import re
import shutil
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent


def bundled_name(stem: str) -> str:
    if sys.platform == "win32":
        return f"{stem}.dll"
    if sys.platform == "darwin":
        return f"lib{stem}.dylib"
    return f"lib{stem}.so"


# (environment variable, file given, name of the copy inside the package)
BUNDLES = [(variable, os.environ.get(variable, ""), bundled_name(stem))
           for variable, stem in (("LESION_CONTOUR_BUNDLE_LIBRARY", "lesion_contour"),
                                  ("LESION_CONTOUR_BUNDLE_HOST_LIBRARY", "lesion_contour_host"))]


def library_version() -> str:
    cmake = HERE.parent / "CMakeLists.txt"
    if cmake.is_file():
        found = re.search(r"project\s*\(\s*lesion_contour\b[^)]*\bVERSION\s+([0-9][0-9.]*)",
                          cmake.read_text(encoding="utf-8"))
        if not found:
            sys.exit(f"no project(lesion_contour VERSION ...) in {cmake}")
        version = found.group(1)
        (HERE / "lesion_contour" / "_version.py").write_text(
            f'"""The library\'s version, from CMakeLists.txt."""\n__version__ = "{version}"\n',
            encoding="utf-8")
        return version
    # Built from an unpacked source distribution: the file written above.
    written = (HERE / "lesion_contour" / "_version.py").read_text(encoding="utf-8")
    return re.search(r'__version__ = "([^"]+)"', written).group(1)


def copy_licence_files() -> None:
    # Built from an unpacked source distribution: the copies are there.
    for name in ("LICENSE", "THIRD-PARTY-NOTICES"):
        source = HERE.parent / name
        if source.is_file():
            shutil.copyfile(source, HERE / name)


class BuildPy(build_py):
    def run(self):
        super().run()
        for variable, given, name in BUNDLES:
            target = Path(self.build_lib) / "lesion_contour" / name
            # pip builds in the package folder: a copy left by an earlier build
            # must not slip into this one.
            target.unlink(missing_ok=True)
            if not given:
                continue
            source = Path(given)
            # The build runs in a folder of pip's choosing: a relative path
            # would name a different file.
            if not source.is_absolute():
                sys.exit(f"{variable}={given}: give an absolute path")
            if not source.is_file():
                sys.exit(f"{variable}={given}: no such file")
            # resolve(): the real file behind liblesion_contour.so -> .so.0 -> .so.0.1.0
            shutil.copyfile(source.resolve(), target)


class BinaryDistribution(Distribution):
    # A bundled native library makes the wheel specific to this platform.
    def has_ext_modules(self):
        return any(given for _, given, _ in BUNDLES)


copy_licence_files()
setup(version=library_version(), cmdclass={"build_py": BuildPy}, distclass=BinaryDistribution)
