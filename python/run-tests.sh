#!/usr/bin/env bash
# The Python package's tests: installs the package from this checkout into a
# fresh virtual environment (python/install.sh), then runs pytest on the
# installed package, with the command-line tool of the same build as the
# reference. Extra arguments go to pytest.
#   python/run-tests.sh [BUILD_DIR [PYTEST_ARGS...]]     default build dir: build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/scripts/setup-debian.sh" python3-pytest python3-matplotlib
venv="$build/python-venv"
rm -rf "$venv"
bash "$root/python/install.sh" "$venv" "$build"
cmake --build "$build" -j "$jobs" --target lesion-contour fill_outline_reference

cd "$root"
status=0
LESION_CONTOUR_BUILD_DIR="$build" "$venv/bin/python" -P -m pytest -p no:cacheprovider \
  --doctest-modules --pyargs lesion_contour python/tests "$@" || status=$?
# 5: nothing collected, which here means the suite went missing.
if [ "$status" -eq 5 ]; then
  echo "python/run-tests.sh: pytest collected no tests" >&2
  exit 1
fi
exit "$status"
