#!/usr/bin/env bash
# The viewer's load test, hostile-client test and browser tests (the page;
# its study browser against Debian's Orthanc) against the built tool (its API
# tests run with ctest). Installs what is missing: Chromium from apt, Node.js
# and npm from apt when there is none, Playwright from the lockfile.
#   tools/viewer/test-viewer.sh [BUILD_DIR]      default build dir: build
# Writes BUILD_DIR/viewer-load.txt (the load figures) and
# BUILD_DIR/viewer-browser/ (screenshot, release-to-outline timings).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
start=$SECONDS

extra=(chromium)
command -v node >/dev/null 2>&1 || extra+=(nodejs)
command -v npm >/dev/null 2>&1 || extra+=(npm)
bash scripts/setup-debian.sh "${extra[@]}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target lesion-contour viewer_load_test viewer_hostile_test lesion_test_loopback_only \
  -j "$(nproc 2>/dev/null || echo 2)"

echo "== viewer load test"
"$build/tests/viewer/viewer_load_test" --report "$build/viewer-load.txt"

echo "== viewer under hostile clients"
"$build/tests/viewer/viewer_hostile_test"

echo "== viewer browser test"
(cd tools/viewer/browser-test && npm ci --no-audit --no-fund --loglevel=error)
node tools/viewer/browser-test/viewer.test.mjs "$build/tools/cli/lesion-contour" "$build/viewer-browser"

echo "== viewer's study browser against Orthanc"
sources="$build/viewer-browser/archive-sources"
/usr/bin/python3 tests/host/dicom_results/make_result_sources.py "$sources"
/usr/bin/python3 tests/support/orthanc_archive.py --shim "$build/tests/liblesion_test_loopback_only.so" \
  --upload "$sources/calibrated.dcm" --upload "$sources/cine_3frames.dcm" \
  -- node tools/viewer/browser-test/archive.test.mjs "$build/tools/cli/lesion-contour" "$build/viewer-browser"

echo "viewer tests passed in $((SECONDS - start)) s"
