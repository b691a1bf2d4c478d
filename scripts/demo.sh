#!/usr/bin/env bash
# Sets up (Debian), builds the command-line tool and outlines the bundled
# example; the last line printed is where the overlay picture is.
#   scripts/demo.sh [BUILD_DIR]      default build dir: build
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash scripts/setup-debian.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lesion-contour -j "$jobs"
"$build/tools/cli/lesion-contour" segment
