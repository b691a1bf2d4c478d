#!/usr/bin/env bash
# Builds the command-line tool with the viewer left out
# (-DLESION_CONTOUR_WITH_VIEWER=OFF: neither Boost nor cpp-httplib is looked for), and
# checks that segment works and that serve says it was not built.
#   scripts/check-without-viewer.sh [BUILD_DIR]      default: build-noviewer
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-noviewer}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLESION_CONTOUR_WITH_VIEWER=OFF \
  -DLESION_CONTOUR_BUILD_TESTS=OFF -DLESION_CONTOUR_BUILD_BENCHMARKS=OFF >/dev/null
if grep -qE '^(CPP_HTTPLIB|Boost_DIR)' "$build/CMakeCache.txt"; then
  echo "check-without-viewer: the configure looked for the viewer's libraries" >&2
  exit 1
fi
cmake --build "$build" -j "$jobs" --target lesion-contour
tool="$build/tools/cli/lesion-contour"
"$tool" segment --out-dir "$build/example" >/dev/null
if "$tool" serve --port 0 2>"$build/serve.err"; then
  echo "check-without-viewer: serve ran in a build without the viewer" >&2
  exit 1
fi
grep -q 'built without the viewer' "$build/serve.err" || {
  echo "check-without-viewer: serve said: $(cat "$build/serve.err")" >&2
  exit 1
}
echo "check-without-viewer: segment built and ran without the viewer; serve says it was not built"
