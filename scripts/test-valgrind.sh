#!/usr/bin/env bash
# The DICOM reader's tests under valgrind's memcheck, for what the sanitizers
# cannot see: a decoder that leaves pixels unwritten (DCMTK and its decoders
# are the system's build, uninstrumented), read where the tests use them.
# Any error valgrind reports fails the run.
#   scripts/test-valgrind.sh [BUILD_DIR]      default build dir: build
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bash scripts/setup-debian.sh
cmake --build "$build" --target test_host_dicom test_host_dicom_hostile -j "$(nproc 2>/dev/null || echo 2)"
# The DICOM test files, as the fixture writes them.
ctest --test-dir "$build" -R '^host\.make_(dicom_cases|hostile_dicom)$' --output-on-failure >/dev/null
cd "$build/tests/host/dicom"
for test in test_host_dicom test_host_dicom_hostile; do
  echo "== valgrind $test"
  valgrind -q --error-exitcode=99 --leak-check=no "./$test" --gtest_brief=1
done
