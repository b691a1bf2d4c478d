#!/usr/bin/env bash
# wine-run.sh against a stand-in `wine` that fails to start a given number of
# times: only starts that wrote nothing are tried again, at most three in all,
# and the program's status and both of its streams come through unchanged.
#
#   tests/windows/wine_run_test.sh SOURCE_DIR
set -uo pipefail

runner="$1/tools/windows/wine-run.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in: the first $FAIL_STARTS calls exit 1 without a byte; later ones
# print to both streams when asked and exit with $STATUS.
cat >"$work/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
n=$(( $(cat "$WORK/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$WORK/calls"
[ "$n" -le "$FAIL_STARTS" ] && exit 1
[ "$PRINTS" = yes ] && { echo "out $*"; echo "err $*" >&2; }
exit "$STATUS"
STANDIN
chmod +x "$work/bin/wine"

failures=0
# name, failed starts, prints, program status, expected status, expected calls, expected retries logged
while read -r name fail prints status want_status want_calls want_retries; do
  rm -f "$work/calls" "$work/retries"
  WORK="$work" FAIL_STARTS="$fail" PRINTS="$prints" STATUS="$status" \
    LESION_WINE_RETRY_LOG="$work/retries" PATH="$work/bin:$PATH" \
    "$runner" prog.exe a1 >"$work/stdout" 2>"$work/stderr"
  got_status=$?
  got_calls="$(cat "$work/calls")"
  got_retries="$( (cat "$work/retries" 2>/dev/null || true) | wc -l)"
  problem=""
  [ "$got_status" = "$want_status" ] || problem+=" status $got_status, not $want_status;"
  [ "$got_calls" = "$want_calls" ] || problem+=" $got_calls starts, not $want_calls;"
  [ "$got_retries" = "$want_retries" ] || problem+=" $got_retries retries logged, not $want_retries;"
  if [ "$prints" = yes ] && [ "$got_calls" -gt "$fail" ]; then
    [ "$(cat "$work/stdout")" = "out prog.exe a1" ] || problem+=" stdout '$(cat "$work/stdout")';"
    grep -qx "err prog.exe a1" "$work/stderr" || problem+=" stderr lacks the program's line;"
  fi
  if [ -n "$problem" ]; then echo "FAIL $name:$problem"; failures=$((failures + 1)); else echo "ok   $name"; fi
done <<'CASES'
passes_at_once                   0 yes 0 0 1 0
passes_silently                  0 no  0 0 1 0
fails_after_printing_not_retried 0 yes 3 3 1 0
crashes_silently_every_time      9 no  0 1 3 2
starts_on_the_second_try         1 yes 0 0 2 1
starts_on_the_third_try          2 yes 4 4 3 2
CASES
exit $((failures > 0))
