"""Finding and loading the shared library.

Places, in order:

1. the file named by the environment variable ``LESION_CONTOUR_LIBRARY``
   (when it is set, only that file: a path given on purpose must not be
   replaced silently by another copy);
2. a copy inside the package, placed there when the package was installed
   with ``LESION_CONTOUR_BUNDLE_LIBRARY`` set;
3. the system's loader: the library's file name, looked up by the dynamic
   loader (``LD_LIBRARY_PATH``, the ``ldconfig`` cache, the standard library
   folders), as ``cmake --install`` or the Debian package leave it.
"""
from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import NamedTuple

ENV_VARIABLE = "LESION_CONTOUR_LIBRARY"

if sys.platform == "win32":
    BUNDLED_NAME = "lesion_contour.dll"
    SYSTEM_NAMES = ("lesion_contour.dll",)
elif sys.platform == "darwin":
    BUNDLED_NAME = "liblesion_contour.dylib"
    SYSTEM_NAMES = ("liblesion_contour.0.dylib", "liblesion_contour.dylib")
else:
    BUNDLED_NAME = "liblesion_contour.so"
    # The run-time name first; the unversioned one comes with development files.
    SYSTEM_NAMES = ("liblesion_contour.so.0", "liblesion_contour.so")


class RoiRect(ctypes.Structure):
    """``RoiRect`` of lesion_contour.h."""

    _fields_ = [
        ("x", ctypes.c_int32),
        ("y", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
    ]


class Candidate(NamedTuple):
    """One place to load the library from: what it is, and what to open."""

    where: str
    target: str | None  # a path or a name for the loader; None when unset


def candidates() -> list[Candidate]:
    """The places to try, in order."""
    given = os.environ.get(ENV_VARIABLE)
    if given:
        return [Candidate(f"${ENV_VARIABLE}", given)]
    places = [
        Candidate(f"${ENV_VARIABLE}", None),
        Candidate("copy inside the package", str(Path(__file__).with_name(BUNDLED_NAME))),
    ]
    places += [Candidate("system loader", name) for name in SYSTEM_NAMES]
    return places


def load(places: list[Candidate]) -> tuple[ctypes.CDLL, str]:
    """Load the first place that opens; ImportError listing every attempt."""
    attempts = []
    for place in places:
        if place.target is None:
            attempts.append(f"{place.where}: not set")
            continue
        is_path = os.sep in place.target or (os.altsep or os.sep) in place.target
        if is_path and not os.path.exists(place.target):
            attempts.append(f"{place.where}: {place.target}: no such file")
            continue
        try:
            library = ctypes.CDLL(place.target)
        except OSError as error:
            reason = str(error)
            # dlopen's message starts with the name once more.
            if reason.startswith(place.target + ": "):
                reason = reason[len(place.target) + 2:]
            attempts.append(f"{place.where}: {place.target}: {reason}")
            continue
        try:
            _declare(library)
        except AttributeError:
            attempts.append(f"{place.where}: {place.target}: has no ContourDetectKRV")
            continue
        return library, place.target
    raise ImportError(
        "lesion_contour cannot load its shared library; looked in:\n  "
        + "\n  ".join(attempts)
        + f"\nBuild it (cmake), then set {ENV_VARIABLE} to the file, install it "
        "(cmake --install, then ldconfig) or reinstall this package with "
        "LESION_CONTOUR_BUNDLE_LIBRARY set to the file."
    )


def _declare(library: ctypes.CDLL) -> None:
    # A CDLL function releases the GIL for the duration of the call.
    function = library.ContourDetectKRV
    function.argtypes = [
        ctypes.c_void_p,  # pixels
        ctypes.c_int32,  # channels
        ctypes.c_int32,  # width
        ctypes.c_int32,  # height
        ctypes.POINTER(RoiRect),
        ctypes.c_void_p,  # contour: room for width * height ContourPoint records
    ]
    function.restype = ctypes.c_int32


LIBRARY, LIBRARY_PATH = load(candidates())
contour_detect = LIBRARY.ContourDetectKRV
