#!/usr/bin/env bash
# Runs a Windows program under Wine, the way the Windows test suite and the
# release checks start every program.
#
#   tools/windows/wine-run.sh PROGRAM.exe [ARGUMENT ...]
#
# Now and then Wine fails to start a program: it exits at once, non-zero,
# before the program has written a byte (a few starts in ten thousand under
# parallel CTest). Such a start is tried again, up to two more times, and
# each retry is said on standard error and appended to $LESION_WINE_RETRY_LOG
# when that is set. A program that ran and failed has written something (every
# test program prints its banner first), so its failure stands as it is.
#
# The program's output goes through files and not straight to the caller's
# pipe: the services Wine starts on the way up inherit the standard streams
# they are handed and outlive the program, and a reader waiting for the end of
# a pipe they hold would wait for them.
set -uo pipefail

[ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM.exe [ARGUMENT ...]" >&2; exit 2; }

out="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")" || exit 1
err="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")" || { rm -f "$out"; exit 1; }
trap 'rm -f "$out" "$err"' EXIT

attempts=3
for ((attempt = 1; ; ++attempt)); do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge "$attempts" ]; then break; fi
  message="wine-run: Wine exited with $status before $1 wrote anything; starting it again ($((attempt + 1)) of $attempts)"
  echo "$message" >&2
  if [ -n "${LESION_WINE_RETRY_LOG:-}" ]; then echo "$message" >>"$LESION_WINE_RETRY_LOG"; fi
done
cat "$out"
cat "$err" >&2
exit "$status"
