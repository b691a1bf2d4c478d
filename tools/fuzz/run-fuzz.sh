#!/usr/bin/env bash
# Builds a libFuzzer harness (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes it from its seeds: ContourDetectKRV
# (the default) or the DICOM reader (FUZZ_HARNESS=dicom_read).
#   tools/fuzz/run-fuzz.sh [SECONDS] [WORKERS] [LIBFUZZER_FLAG...]
#   defaults: 60 seconds, 1 worker; for example, a long run that goes on past
#   crashes: tools/fuzz/run-fuzz.sh 1800 8 -ignore_crashes=1
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_HARNESS
# (contour_detect or dicom_read). The growing corpus is kept in
# $FUZZ_BUILD_DIR/corpus (corpus-dicom_read) between runs; crash, leak,
# timeout and out-of-memory inputs land in $FUZZ_BUILD_DIR/artifacts/ and fail
# the run. A crash input found belongs in tests/api/robustness/fuzz_cases/ (a
# DICOM one: in tests/host/dicom/dicom_fuzz_cases/) as a regression case.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
workers="${2:-1}"
shift $(( $# < 2 ? $# : 2 ))
build="${FUZZ_BUILD_DIR:-build-fuzz}"
harness="${FUZZ_HARNESS:-contour_detect}"
case "$harness" in
  contour_detect) corpus="$build/corpus"; seeds=(tools/fuzz/seeds); max_len=16384; timeout=60 ;;
  # The DICOM test files at 32 x 24 pixels, written afresh by their generator.
  dicom_read) corpus="$build/corpus-dicom_read"; seeds=("$build/seeds-dicom_read"); max_len=65536; timeout=10 ;;
  *) echo "run-fuzz.sh: FUZZ_HARNESS is contour_detect or dicom_read, not $harness" >&2; exit 2 ;;
esac

bash scripts/setup-debian.sh clang libclang-rt-14-dev llvm
cmake -S tools/fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "fuzz_$harness" -j "$(nproc 2>/dev/null || echo 2)"

mkdir -p "$corpus" "$build/artifacts"
if [ "$harness" = dicom_read ]; then
  rm -rf "${seeds[0]}"
  /usr/bin/python3 tests/host/dicom/make_dicom_cases.py "${seeds[0]}" --size 32x24
fi
# Errors are fatal and leaks are reported; the library's work is small, so a
# call that takes a minute or needs 4 GB counts as a fault as well.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
symbolizer="$(command -v llvm-symbolizer || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

args=(-max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096
      -artifact_prefix="$build/artifacts/" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
  # Each worker runs OpenCV single-threaded so that the workers share the cores.
  export OPENCV_FOR_THREADS_NUM=1
  args+=(-fork="$workers")
fi
"$build/fuzz_$harness" "${args[@]}" "$@" "$corpus" "${seeds[@]}"
