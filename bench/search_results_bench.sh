#!/bin/sh
# Times the search over 10,000 saved results (about 10 KB of text each, with metadata documents
# holding three inputs of about 3 KB): a word found nowhere, which reads every result; an ASCII
# phrase in another case, found in a few; and a word in every result, which stops at the limit
# of lines. The target is under 1 s for the first.
#   bench/search_results_bench.sh [build folder] [results] [text bytes]
set -eu
build=${1:-$(dirname "$0")/../build}
count=${2:-10000}
bytes=${3:-10240}
runs=5

cmake --build "$build" --target list_results_bench search_results_bench >/dev/null
maker=$(find "$build" -name list_results_bench -type f -perm -u+x | head -n 1)
helper=$(find "$build" -name search_results_bench -type f -perm -u+x | head -n 1)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

"$maker" make "$data" "$count" "$bytes"
total=$(du -sh "$data" | cut -f1)
find "$data" -type f -print0 | xargs -0 cat >/dev/null   # warm the page cache

echo "results:            $count (text $bytes bytes each, with metadata; $total on disk)"
echo "absent word:        $("$helper" "$data" "$runs" "从未出现的词")"
echo "ASCII, other case:  $("$helper" "$data" "$runs" "CHAPTER 12 —9999")"
echo "word in every one:  $("$helper" "$data" "$runs" "下")"
