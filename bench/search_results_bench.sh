#!/bin/sh
# Times the search over 10,000 saved results (about 10 KB of text each, with metadata documents
# holding three inputs of about 3 KB) against ripgrep with the same number of threads reading
# the same files, round by round: a word found nowhere, which reads every result; an ASCII
# phrase in another case, found in a few; and a word in every result, which stops at the limit
# of lines (ripgrep reads on). Then eight searches at once over eight results of 60 MiB, with
# the peak resident memory. Prints each round's ratio search / ripgrep and min/median/max.
#   bench/search_results_bench.sh [build folder] [results] [text bytes] [rounds]
# The build should be optimised (-DCMAKE_BUILD_TYPE=Release); scripts/bench-setup.sh installs
# ripgrep.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
count=${2:-10000}
bytes=${3:-10240}
rounds=${4:-7}
threads=4 # the search's own number of threads

"$here/scripts/bench-setup.sh"
cmake --build "$build" --target list_results_bench search_results_bench >/dev/null
maker=$(find "$build" -name list_results_bench -type f -perm -u+x | head -n 1)
helper=$(find "$build" -name search_results_bench -type f -perm -u+x | head -n 1)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

"$maker" make "$data/many" "$count" "$bytes" >/dev/null
"$maker" make "$data/large" 8 $((60 << 20)) >/dev/null
find "$data" -type f -print0 | xargs -0 cat >/dev/null   # warm the page cache

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }

# compare LABEL QUERY [ripgrep flags]
compare() {
  label=$1
  query=$2
  shift 2
  ratios=""
  line=""
  for _ in $(seq "$rounds"); do
    line=$("$helper" "$data/many" 1 "$query")
    ours=$(echo "$line" | sed 's/.*median_ms \([0-9.]*\).*/\1/')
    start=$(now_ms)
    rg -j "$threads" -F -c --no-config "$@" -- "$query" "$data/many" >/dev/null || true
    rg_ms=$(awk -v a="$(now_ms)" -v b="$start" 'BEGIN { printf "%.1f", a - b }')
    ratios="$ratios $(awk -v a="$ours" -v b="$rg_ms" 'BEGIN { printf "%.2f", a / b }')"
    echo "  $label: search $ours ms, ripgrep $rg_ms ms"
  done
  echo "$label: $(echo "$line" | sed 's/ best_ms.*//')"
  echo "$ratios" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk -v l="$label" '
    { v[NR] = $1 } END { printf "%s ratio search / ripgrep -j'"$threads"' (min / median / max): %.2f / %.2f / %.2f\n", l, v[1], v[int((NR + 1) / 2)], v[NR] }'
}

echo "results: $count (text $bytes bytes each, with metadata; $(du -sh "$data/many" | cut -f1) on disk)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
compare "absent word" "从未出现的词"
compare "ASCII, other case" "CHAPTER 12 —9999" -i
compare "word in every one" "下"
echo "eight searches at once over 8 results of 60 MiB: $("$helper" together "$data/large" 8 "从未出现的词")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
