#!/usr/bin/env bash
# Calls on N threads of one process against the same calls in N processes
# side by side, for N = 1, 2, 4, ... up to the processors:
#
#   tools/bench/threads-vs-processes.sh [BUILD_DIR] [CASE] [CALLS] [RUNS]
#
# (defaults: build, benign_039, 20 calls per thread or process, best of 3
# runs). Processes share nothing in software (no allocator, no OpenCV thread
# pool), only the machine: caches, memory bandwidth, the processor's clock.
# Where both slow down alike, the machine is what stops scaling; where only
# the threads do, something inside the process is. OpenCV is limited to the
# calling thread in both, so that only host threads compete.
set -euo pipefail

build_dir=${1:-build}
case_name=${2:-benign_039}
calls=${3:-20}
runs=${4:-3}
program="$build_dir/tools/bench/lesion_one_call"
[[ -x "$program" ]] || { echo "threads-vs-processes.sh: $program not built" >&2; exit 1; }

# The "X ms per call" figure of lesion_one_call's output lines, averaged.
mean_ms() { grep -o '[0-9.]* ms per call' | awk '{ s += $1; n++ } END { printf "%.1f", s / n }'; }

in_processes() {
    local n=$1 i
    for ((i = 0; i < n; i++)); do
        "$program" --calls="$calls" --opencv-threads=1 "$case_name" &
    done | mean_ms
    wait
}

in_threads() {
    "$program" --calls="$calls" --opencv-threads=1 --host-threads="$1" "$case_name" | mean_ms
}

# The smallest of `runs` figures: other load on the machine only adds time.
best_of() {
    local best="" r value
    for ((r = 0; r < runs; r++)); do
        value=$("$@")
        if [[ -z "$best" ]] || awk -v a="$value" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$value
        fi
    done
    echo "$best"
}

processors=$(nproc)
counts=()
for ((n = 1; n < processors; n *= 2)); do counts+=("$n"); done
counts+=("$processors")

echo "$case_name, $calls calls per thread or process, best of $runs runs, $processors processors"
echo
echo "| N | ms per call, N processes | efficiency | ms per call, N threads | efficiency |"
echo "|---|---|---|---|---|"
for n in "${counts[@]}"; do
    p=$(best_of in_processes "$n")
    t=$(best_of in_threads "$n")
    [[ $n == 1 ]] && { p1=$p; t1=$t; }
    awk -v n="$n" -v p="$p" -v t="$t" -v p1="$p1" -v t1="$t1" \
        'BEGIN { printf "| %d | %.1f | %.2f | %.1f | %.2f |\n", n, p, p1 / p, t, t1 / t }'
done
