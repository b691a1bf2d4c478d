#!/usr/bin/env bash
# Installs the Python package from this checkout on Debian 12, offline:
# Debian's Python packages, the shared libraries built here (copied into the
# package, so that the environment needs nothing else), and a virtual
# environment made from Debian's Python that sees Debian's numpy.
#   python/install.sh [VENV_DIR] [BUILD_DIR]     defaults: .venv, build
# Paths are taken relative to the current folder. An existing environment is
# kept and the package (re)installed into it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
venv="$(realpath -m "${1:-.venv}")"
build="$(realpath -m "${2:-$root/build}")"
jobs="$(nproc 2>/dev/null || echo 2)"

# Pillow is not needed by the package, only to read image files in the examples.
bash "$root/scripts/setup-debian.sh" python3 python3-numpy python3-venv python3-pip \
  python3-setuptools python3-wheel python3-pil
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target lesion_contour lesion_contour_host
library="$build/src/api/liblesion_contour.so"
host_library="$build/tools/host/c_api/liblesion_contour_host.so"

# Debian's interpreter: the first python3 on PATH may be another one.
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
# pip builds in the package folder; a build left there from before could
# bring back modules that no longer exist.
rm -rf "$root/python/build"
LESION_CONTOUR_BUNDLE_LIBRARY="$library" LESION_CONTOUR_BUNDLE_HOST_LIBRARY="$host_library" \
  "$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root/python"
"$venv/bin/python" -P -c 'import os, lesion_contour as lc
print("lesion_contour", lc.__version__, "in", os.path.dirname(lc.__file__), "library", lc.library_path, "host library", lc.host_library_path)'
