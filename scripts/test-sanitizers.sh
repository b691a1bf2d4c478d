#!/usr/bin/env bash
# Builds the library and the whole test suite with AddressSanitizer (leak
# detection on) and UndefinedBehaviorSanitizer (every error fatal) and runs
# the tests. Any sanitizer report fails the run.
#   scripts/test-sanitizers.sh [BUILD_DIR]      default build dir: build-asan
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-asan}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash scripts/setup-debian.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
# api.consumer_cmake builds a program outside these flags against the
# instrumented library, where the ASan runtime cannot come first; packaging
# is tested by the normal run.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^api\.consumer_cmake$'
