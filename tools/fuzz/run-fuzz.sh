#!/usr/bin/env bash
# Builds libFuzzer harnesses (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes them from their seeds:
# ContourDetectKRV (contour_detect, the default), the DICOM reader
# (dicom_read), the calibration rules (calibration), the DICOM results
# writer (dicom_results). Several harnesses named in FUZZ_HARNESS (separated
# by spaces) are built once and run side by side, each with the workers
# given; the run fails when any of them does.
#   tools/fuzz/run-fuzz.sh [SECONDS] [WORKERS] [LIBFUZZER_FLAG...]
#   defaults: 60 seconds, 1 worker; for example, a long run that goes on past
#   crashes: tools/fuzz/run-fuzz.sh 1800 8 -ignore_crashes=1
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_HARNESS. Each
# harness's growing corpus is kept in $FUZZ_BUILD_DIR/corpus-HARNESS
# (contour_detect's in $FUZZ_BUILD_DIR/corpus) between runs; crash, leak,
# timeout and out-of-memory inputs land in $FUZZ_BUILD_DIR/artifacts/HARNESS-*
# and fail the run. A crash input found belongs in
# tests/api/robustness/fuzz_cases/ (a DICOM one: in
# tests/host/dicom/dicom_fuzz_cases/) as a regression case.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
workers="${2:-1}"
shift $(( $# < 2 ? $# : 2 ))
build="${FUZZ_BUILD_DIR:-build-fuzz}"
read -r -a harnesses <<<"${FUZZ_HARNESS:-contour_detect}"
for h in "${harnesses[@]}"; do
  case "$h" in
    contour_detect | dicom_read | calibration | dicom_results) ;;
    *) echo "run-fuzz.sh: FUZZ_HARNESS names contour_detect, dicom_read, calibration or dicom_results, not $h" >&2
       exit 2 ;;
  esac
done

bash scripts/setup-debian.sh clang libclang-rt-14-dev llvm
cmake -S tools/fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${harnesses[@]/#/fuzz_}" -j "$(nproc 2>/dev/null || echo 2)"

# Errors are fatal and leaks are reported; the library's work is small, so a
# call that takes a minute or needs 4 GB counts as a fault as well.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
symbolizer="$(command -v llvm-symbolizer || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
if [ "$workers" -gt 1 ]; then
  # Each worker runs OpenCV single-threaded so that the workers share the cores.
  export OPENCV_FOR_THREADS_NUM=1
fi
mkdir -p "$build/artifacts"

fuzz() {  # HARNESS [LIBFUZZER_FLAG...]
  local h="$1" corpus seeds=() max_len timeout=10
  shift
  case "$h" in
    contour_detect) corpus="$build/corpus"; seeds=(tools/fuzz/seeds); max_len=16384; timeout=60 ;;
    # The DICOM test files and the hostile ones at 32 x 24 pixels, written
    # afresh by their generators; 256 KiB inputs reach sequences nested
    # thousands deep.
    dicom_read) corpus="$build/corpus-dicom_read"; seeds=("$build/seeds-dicom_read"); max_len=262144 ;;
    calibration) corpus="$build/corpus-calibration"; max_len=4096 ;;
    dicom_results) corpus="$build/corpus-dicom_results"; max_len=16384 ;;
  esac
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096
              -artifact_prefix="$build/artifacts/$h-" -print_final_stats=1)
  [ "$workers" -gt 1 ] && args+=(-fork="$workers")
  "$build/fuzz_$h" "${args[@]}" "$@" "$corpus" "${seeds[@]}"
}

for h in "${harnesses[@]}"; do
  if [ "$h" = dicom_read ]; then
    rm -rf "$build/seeds-dicom_read"
    /usr/bin/python3 tests/host/dicom/make_dicom_cases.py "$build/seeds-dicom_read" --size 32x24
    /usr/bin/python3 tests/host/dicom/make_hostile_dicom.py "$build/seeds-dicom_read" --small --size 32x24
  fi
done
if [ "${#harnesses[@]}" -eq 1 ]; then
  fuzz "${harnesses[0]}" "$@"
  exit
fi
pids=()
for h in "${harnesses[@]}"; do
  fuzz "$h" "$@" >"$build/$h.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then status=passed; else status=failed; failed=1; fi
  echo "== fuzz_${harnesses[$i]}: $status ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/${harnesses[$i]}.log" || true))"
  [ "$status" = failed ] && tail -n 40 "$build/${harnesses[$i]}.log"
done
exit "$failed"
