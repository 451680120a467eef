#!/usr/bin/env bash
# Times the Windows test step (scripts/test-windows.sh) with the libraries already cached: in a
# new build folder (what a clean checkout does), then again in the same folder, with its build
# and CTest parts apart, and the load average beside each.
#   bench/windows_step.sh [scratch build folder] [compile jobs]
# The folder is removed first and kept after (its wine-prefix too).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$here/build/windows-bench}")
export QUILLMERE_JOBS=${2:-$(($(nproc) > 16 ? 16 : $(nproc)))}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$here/scripts/windows-deps.sh" >/dev/null # the libraries cached before the clock starts
rm -rf "$build"
for run in "new folder" "same folder"; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    "$here/scripts/test-windows.sh" "$build" >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
    end=$(date +%s.%N)
    ctest_s=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log")
    tests=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
    awk -v run="$run" -v a="$start" -v b="$end" -v c="$ctest_s" -v n="$tests" -v l="$load" \
        -v j="$QUILLMERE_JOBS" 'BEGIN {
        printf "%-12s %6.1f s in all, %6.1f s CTest (%d tests), %d jobs, load %s at the start\n",
               run, b - a, c, n, j, l }'
done
