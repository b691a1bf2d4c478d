#!/usr/bin/env bash
# Builds the library and the whole test suite with AddressSanitizer (leak
# detection on) and UndefinedBehaviorSanitizer (every error fatal) and runs
# the tests. Any sanitizer report fails the run.
#   scripts/test-sanitizers.sh [BUILD_DIR]            default build dir: build-asan
# With --thread: ThreadSanitizer instead, on the robustness tests that run
# the library on many threads (not part of CI: slow on two cores).
#   scripts/test-sanitizers.sh --thread [BUILD_DIR]   default build dir: build-tsan
set -euo pipefail
cd "$(dirname "$0")/.."
mode=address
if [ "${1:-}" = "--thread" ]; then mode=thread; shift; fi
jobs="$(nproc 2>/dev/null || echo 2)"

# -O1 and line tables only: half the compile time of -O2 -g, and reports
# still name file and line. Benchmarks are not tests and are left out.
configure() {  # BUILD_DIR COMPILE_FLAGS LINK_FLAGS
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLESION_CONTOUR_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$3" -DCMAKE_SHARED_LINKER_FLAGS="$3" >/dev/null
}

bash scripts/setup-debian.sh

if [ "$mode" = thread ]; then
  build="${1:-build-tsan}"
  configure "$build" "-fsanitize=thread -fno-omit-frame-pointer" "-fsanitize=thread"
  cmake --build "$build" --target test_robustness -j "$jobs"
  export TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/api/robustness/tsan.supp:${TSAN_OPTIONS:-}"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^Concurrency\.'
  exit 0
fi

build="${1:-build-asan}"
configure "$build" "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  "-fsanitize=address,undefined"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
# A suppressed leak is not reported; with print_suppressions=0 its summary is
# not printed either (it would join a tool's one-line error on stderr).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
# api.consumer_cmake builds a program outside these flags against the
# instrumented library, where the ASan runtime cannot come first; packaging
# is tested by the normal run. host.validate_dicom_results runs outside
# validators (Java, dicom3tools) on the DICOM results, which the normal run
# validates; here the writing of them runs instrumented.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^(api\.consumer_cmake|host\.validate_dicom_results)$'
