#!/bin/sh
# Threads, open file descriptors and resident memory of the backend under load: after each of
# several bursts of http_request calls, and at the peak of many calls that all block at once
# (their peer holds every connection until released). Figures only; nothing passes or fails.
#   bench/command_load_bench.sh [build folder] [bursts] [calls per burst] [blocking calls]
set -eu
build=${1:-$(dirname "$0")/../build}
bursts=${2:-9}
calls=${3:-1000}
blocking=${4:-10000}

cmake --build "$build" --target command_load_bench >/dev/null
helper=$(find "$build" -name command_load_bench -type f -perm -u+x | head -n 1)
"$helper" "$bursts" "$calls" "$blocking"
