"""Where the package finds the shared library, and what it says when it
finds none. Each case imports the package afresh in a child process."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import lesion_contour
from conftest import BUILD

PACKAGE = Path(lesion_contour.__file__).parent
BUILT = BUILD / "src" / "api" / "liblesion_contour.so"
SONAME = "liblesion_contour.so.0"
REPORT = "import lesion_contour as lc; print(lc.__file__); print(lc.library_path)"

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="Linux library names")


def _import(code, *, path=None, library=None, search=None):
    env = {k: v for k, v in os.environ.items() if k not in ("LESION_CONTOUR_LIBRARY", "LD_LIBRARY_PATH")}
    if path:
        env["PYTHONPATH"] = str(path)
    if library:
        env["LESION_CONTOUR_LIBRARY"] = str(library)
    if search:
        env["LD_LIBRARY_PATH"] = str(search)
    return subprocess.run([sys.executable, "-P", "-c", code], env=env, capture_output=True, text=True,
                          cwd=path or Path.cwd())


def _package_copy(root, bundled=False):
    """The installed package's modules in `root`, with or without the library
    (the host library's copy always: these cases are about the first one)."""
    target = root / "lesion_contour"
    shutil.copytree(PACKAGE, target, ignore=shutil.ignore_patterns("liblesion_contour.so", "__pycache__"))
    if bundled:
        shutil.copyfile(BUILT.resolve(), target / "liblesion_contour.so")
    return target


@pytest.fixture
def system_dir(tmp_path):
    """A folder holding the library under its run-time name, as an install leaves it."""
    folder = tmp_path / "lib"
    folder.mkdir()
    shutil.copyfile(BUILT.resolve(), folder / SONAME)
    return folder


def test_environment_variable_comes_first(tmp_path, system_dir):
    _package_copy(tmp_path, bundled=True)
    done = _import(REPORT + "; print(len(lc.outline(__import__('numpy').full((9, 9), 7, 'u1'), (0, 0, 9, 9))))",
                   path=tmp_path, library=BUILT, search=system_dir)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[1:3] == [str(BUILT), "0"]


def test_copy_inside_the_package_before_the_system(tmp_path, system_dir):
    package = _package_copy(tmp_path, bundled=True)
    done = _import(REPORT, path=tmp_path, search=system_dir)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == [str(package / "__init__.py"), str(package / "liblesion_contour.so")]


def test_system_loader_last(tmp_path, system_dir):
    _package_copy(tmp_path)
    done = _import(REPORT, path=tmp_path, search=system_dir)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[1] == SONAME


@pytest.mark.parametrize("kind", ["missing file", "not a library"])
def test_environment_variable_names_the_only_file_tried(tmp_path, kind):
    given = tmp_path / "liblesion_contour.so"
    if kind == "not a library":
        given.write_text("not a shared library\n")
    done = _import("import lesion_contour", library=given)
    assert done.returncode != 0
    assert "ImportError: lesion_contour cannot load its shared library; looked in:" in done.stderr
    # the loader's own reason for a file that is there
    reason = "no such file" if kind == "missing file" else "file too short"
    assert f"  $LESION_CONTOUR_LIBRARY: {given}: {reason}\n" in done.stderr
    # A file named on purpose is not replaced by another copy.
    assert "copy inside the package" not in done.stderr and "system loader" not in done.stderr


def test_error_lists_every_place_when_none_loads(tmp_path):
    # Asked in a fresh process: this one has the library loaded already.
    if _import(f"import ctypes; ctypes.CDLL('{SONAME}')").returncode == 0:
        pytest.skip(f"{SONAME} is installed on this system, so the loader finds it")
    package = _package_copy(tmp_path)
    done = _import("import lesion_contour", path=tmp_path)
    assert done.returncode != 0
    message = done.stderr[done.stderr.index("ImportError: "):]
    assert message.splitlines()[1:5] == [
        "  $LESION_CONTOUR_LIBRARY: not set",
        f"  copy inside the package: {package / 'liblesion_contour.so'}: no such file",
        f"  system loader: {SONAME}: cannot open shared object file: No such file or directory",
        "  system loader: liblesion_contour.so: cannot open shared object file: No such file or directory",
    ]
    assert "LESION_CONTOUR_BUNDLE_LIBRARY" in message
