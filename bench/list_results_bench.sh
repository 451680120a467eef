#!/bin/sh
# Times list_results over 10,000 results of about 10 KB of text each (with their metadata
# documents) and, beside it, reading the same files with cat: the cost of touching every byte
# once, which a listing that reads every result cannot beat.
#   bench/list_results_bench.sh [build folder] [results] [text bytes]
set -eu
build=${1:-$(dirname "$0")/../build-results}
count=${2:-10000}
bytes=${3:-10240}
runs=5

cmake --build "$build" --target list_results_bench >/dev/null
helper=$(find "$build" -name list_results_bench -type f -perm -u+x | head -n 1)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

"$helper" make "$data" "$count" "$bytes"
total=$(du -sh "$data" | cut -f1)
find "$data" -type f -print0 | xargs -0 cat >/dev/null   # warm the page cache

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }
best_cat=""
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(now_ms)
    find "$data" -type f -print0 | xargs -0 cat >/dev/null
    end=$(now_ms)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    if [ -z "$best_cat" ] || awk -v a="$took" -v b="$best_cat" 'BEGIN { exit !(a < b) }'; then
        best_cat=$took
    fi
    i=$((i + 1))
done

listed=$("$helper" list "$data" "$runs")
best_list=$(echo "$listed" | awk '{ print $4 }')
echo "results:       $count (text $bytes bytes each, with metadata; $total on disk)"
echo "list_results:  $listed"
echo "cat all files: best_ms $best_cat"
awk -v l="$best_list" -v c="$best_cat" 'BEGIN { printf "ratio list/cat: %.2f\n", l / c }'
