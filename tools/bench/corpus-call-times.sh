#!/usr/bin/env bash
# Median time per call over every corpus case, for one or more builds that
# take turns case by case (so that a machine whose speed drifts slows them
# alike):
#
#   tools/bench/corpus-call-times.sh [--calls=N] [--corpus=DIR] BUILD_DIR [BUILD_DIR ...]
#
# Each case is outlined N times (default 5) by each build's lesion_one_call
# with OpenCV on the calling thread; its figure is the mean time per call.
# Prints, per build, the median over the cases and the median of the
# per-case ratios to the first build. Pin it to one core with taskset.
set -euo pipefail

calls=5
corpus=""
builds=()
for arg in "$@"; do
    case "$arg" in
        --calls=*) calls=${arg#--calls=} ;;
        --corpus=*) corpus=${arg#--corpus=} ;;
        *) builds+=("$arg") ;;
    esac
done
((${#builds[@]} > 0)) || { echo "usage: corpus-call-times.sh [--calls=N] [--corpus=DIR] BUILD_DIR..." >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
corpus=${corpus:-$root/../shared/data/busi}
[[ -f "$corpus/manifest.csv" ]] || { echo "corpus-call-times.sh: no $corpus/manifest.csv" >&2; exit 1; }
for b in "${builds[@]}"; do
    [[ -x "$b/tools/bench/lesion_one_call" ]] || { echo "corpus-call-times.sh: $b/tools/bench/lesion_one_call not built" >&2; exit 1; }
done

table="$(mktemp)"
trap 'rm -f "$table"' EXIT
# One line per case: the time per call of each build, in the builds' order.
while IFS=, read -r name _; do
    line=""
    for b in "${builds[@]}"; do
        ms=$("$b/tools/bench/lesion_one_call" --corpus="$corpus" --calls="$calls" --opencv-threads=1 "$name" |
             grep -o '[0-9.]* ms per call' | cut -d' ' -f1)
        line+="$ms "
    done
    echo "$line" >>"$table"
done < <(tail -n +2 "$corpus/manifest.csv")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "| build | cases | median ms per call | median ratio to ${builds[0]} |"
echo "|---|---|---|---|"
for i in "${!builds[@]}"; do
    col=$((i + 1))
    med=$(awk -v c="$col" '{ print $c }' "$table" | median)
    ratio=$(awk -v c="$col" '{ print $c / $1 }' "$table" | median)
    printf '| %s | %d | %.3f | %.3f |\n' "${builds[$i]}" "$(wc -l <"$table")" "$med" "$ratio"
done
