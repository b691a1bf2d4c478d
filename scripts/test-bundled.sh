#!/usr/bin/env bash
# The self-contained build (LESION_CONTOUR_BUNDLED_OPENCV=ON): builds it and
# runs its test suite, then checks it against a build on Debian's OpenCV:
# the 350 corpus outlines of that build's corpus test through this library,
# the memory-exhaustion test repeated side by side, and the Python package
# with this library inside, run where the loader cannot find Debian's
# OpenCV.
#   scripts/test-bundled.sh [BUILD_DIR [REFERENCE_BUILD [RUNS]]]
#     defaults: build-bundled, build (built here if needed), 24 runs of the
#     exhaustion test, 12 at a time (100 for the full proof)
# OpenCV is built once into the cache of tools/opencv/build-opencv.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-bundled}")"
reference="$(realpath -m "${2:-$root/build}")"
runs="${3:-24}"
jobs="$(nproc 2>/dev/null || echo 2)"
SECONDS=0
log() { printf '[bundled %3ds] %s\n' "$SECONDS" "$*" >&2; }

bash "$root/scripts/setup-debian.sh" xz-utils patch python3-venv python3-numpy python3-pil
log "configure ($build; OpenCV from tools/opencv/build-opencv.sh)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLESION_CONTOUR_BUNDLED_OPENCV=ON >/dev/null
# The library and the tests that call it as hosts do; the internal stages'
# unit tests are the same code as in the build on Debian's OpenCV, and the
# corpus outlines below check them through this library.
cmake --build "$build" -j "$jobs" --target lesion_contour lesion_contour_host c_host_check environment_probe \
  test_api test_robustness test_robustness_isolated
library="$build/src/api/liblesion_contour.so"
log "needs: $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
# Tests of executables not built are registered as NAME_NOT_BUILT; the
# evolution's bits under glibc's other variants are a stage test too.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '_NOT_BUILT$|^EvolutionBits\.'

log "corpus outlines of $reference's test through this library"
if [ ! -f "$reference/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$reference" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$reference" -j "$jobs" --target test_corpus_outlines
# LD_LIBRARY_PATH comes before the test's own runtime path.
LD_LIBRARY_PATH="$build/src/api" "$reference/tests/api/test_corpus_outlines"

log "memory exhaustion, $runs runs, 12 at a time"
bash "$root/tests/api/robustness/repeat-exhaustion.sh" "$build" "$runs" 12

log "Python package with this library inside"
venv="$build/python-venv"
rm -rf "$venv"
bash "$root/python/install.sh" "$venv" "$build" >/dev/null
check='import hashlib, sys, numpy as np, PIL.Image as I, lesion_contour as lc
im = np.asarray(I.open(sys.argv[1]).convert("L"))
pts = lc.outline(im, (153, 139, 216, 124))
print(len(pts), hashlib.sha256(pts.tobytes()).hexdigest()[:16], lc.library_path)'
example="$root/examples/benign_168.png"
expected="$(LESION_CONTOUR_LIBRARY="$reference/src/api/liblesion_contour.so" \
  "$venv/bin/python" -P -c "$check" "$example" | cut -d' ' -f1,2)"
# Debian's OpenCV made unloadable: an empty file mounted over each of its
# libraries, in a mount namespace of this command only.
if unshare -m --propagation private true 2>/dev/null; then
  got="$(unshare -m --propagation private bash -c '
    empty="$(mktemp)"
    for f in /usr/lib/x86_64-linux-gnu/libopencv_*.so.4*.*; do mount --bind "$empty" "$f"; done
    if "$2" -P -c "import ctypes; ctypes.CDLL(\"$3\")" 2>/dev/null; then
      echo "Debian OpenCV still loads" >&2; exit 1
    fi
    "$2" -P -c "$1" "$4"' _ "$check" "$venv/bin/python" "$reference/src/api/liblesion_contour.so" "$example")"
  log "without Debian's OpenCV: $got"
else
  got="$("$venv/bin/python" -P -c "$check" "$example")"
  log "no mount namespace here: checked with Debian's OpenCV in place: $got"
fi
[ "$(cut -d' ' -f1,2 <<<"$got")" = "$expected" ] || { log "outline differs: $got, expected $expected"; exit 1; }
case "$got" in *"$venv"*) ;; *) log "the package did not load its own library: $got"; exit 1 ;; esac
log "passed"
