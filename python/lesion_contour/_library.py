"""Finding and loading the shared libraries: the one that outlines
(liblesion_contour) and the host library (liblesion_contour_host: the
working-size check, filling, measurements).

Places for each, in order:

1. the file named by the environment variable ``LESION_CONTOUR_LIBRARY``
   (``LESION_CONTOUR_HOST_LIBRARY`` for the host library; when it is set,
   only that file: a path given on purpose must not be replaced silently by
   another copy);
2. a copy inside the package, placed there when the package was installed
   with ``LESION_CONTOUR_BUNDLE_LIBRARY`` (``LESION_CONTOUR_BUNDLE_HOST_LIBRARY``)
   set;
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
HOST_ENV_VARIABLE = "LESION_CONTOUR_HOST_LIBRARY"


def file_names(stem: str) -> tuple[str, tuple[str, ...]]:
    """The bundled copy's file name and the names the system loader is asked for."""
    if sys.platform == "win32":
        return f"{stem}.dll", (f"{stem}.dll",)
    if sys.platform == "darwin":
        return f"lib{stem}.dylib", (f"lib{stem}.0.dylib", f"lib{stem}.dylib")
    # The run-time name first; the unversioned one comes with development files.
    return f"lib{stem}.so", (f"lib{stem}.so.0", f"lib{stem}.so")


BUNDLED_NAME, SYSTEM_NAMES = file_names("lesion_contour")
HOST_BUNDLED_NAME, HOST_SYSTEM_NAMES = file_names("lesion_contour_host")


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


def candidates(variable: str = ENV_VARIABLE, bundled: str = BUNDLED_NAME,
               system: tuple[str, ...] = SYSTEM_NAMES) -> list[Candidate]:
    """The places to try, in order."""
    given = os.environ.get(variable)
    if given:
        return [Candidate(f"${variable}", given)]
    places = [
        Candidate(f"${variable}", None),
        Candidate("copy inside the package", str(Path(__file__).with_name(bundled))),
    ]
    places += [Candidate("system loader", name) for name in system]
    return places


def load(places: list[Candidate], declare=None, function: str = "ContourDetectKRV",
         variable: str = ENV_VARIABLE, what: str = "shared library") -> tuple[ctypes.CDLL, str]:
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
            (declare or _declare)(library)
        except AttributeError:
            attempts.append(f"{place.where}: {place.target}: has no {function}")
            continue
        return library, place.target
    bundle = variable.replace("LESION_CONTOUR_", "LESION_CONTOUR_BUNDLE_")
    raise ImportError(
        f"lesion_contour cannot load its {what}; looked in:\n  "
        + "\n  ".join(attempts)
        + f"\nBuild it (cmake), then set {variable} to the file, install it "
        "(cmake --install, then ldconfig) or reinstall this package with "
        f"{bundle} set to the file."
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
