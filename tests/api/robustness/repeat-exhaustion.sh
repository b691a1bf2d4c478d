#!/usr/bin/env bash
# Runs the memory-exhaustion test RUNS times, AT_ONCE copies side by side (the
# copies compete for threads and memory as hosts on a busy machine do), and
# fails unless every run passes; prints how many aborted.
#   tests/api/robustness/repeat-exhaustion.sh BUILD_DIR [RUNS [AT_ONCE]]   defaults: 100, 12
set -euo pipefail
build="${1:?usage: repeat-exhaustion.sh BUILD_DIR [RUNS [AT_ONCE]]}"
runs="${2:-100}"
at_once="${3:-12}"
test="$build/tests/api/robustness/test_robustness_isolated"
[ -x "$test" ] || { echo "no $test: build $build first" >&2; exit 1; }
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
SECONDS=0
seq 1 "$runs" | xargs -P "$at_once" -I{} sh -c \
  '"$1" --gtest_filter=Exhaustion.* >"$2/{}.log" 2>&1; echo $? >"$2/{}.rc"' _ "$test" "$logs"
failed=0 aborted=0
for rc in "$logs"/*.rc; do
  code="$(cat "$rc")"
  [ "$code" -eq 0 ] && continue
  failed=$((failed + 1))
  # A child that aborts fails the test (exit 1); the parent itself aborting
  # is a signal (exit above 128).
  if [ "$code" -gt 128 ] || grep -q -e 'killed by signal' -e 'terminate called' "${rc%.rc}.log"; then
    aborted=$((aborted + 1))
  fi
done
echo "exhaustion test: $runs runs, $at_once at a time, $failed failed, $aborted aborted (${SECONDS}s)"
if [ "$failed" -ne 0 ]; then
  first="$(grep -L -x 0 "$logs"/*.rc | head -n 1)"
  sed -n '1,40p' "${first%.rc}.log" >&2
  exit 1
fi
