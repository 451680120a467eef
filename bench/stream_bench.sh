#!/usr/bin/env bash
# Streams a large body (small server-sent-event frames) from the local service through
# stream_sse into a counting sink and prints its throughput beside curl fetching the same body,
# then the latency of stream_cancel. Figures only; nothing here passes or fails on speed.
#   bench/stream_bench.sh [MEBIBYTES] [CANCEL_ROUNDS]     (BUILD_DIR overrides the build folder)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
mib=${1:-20}
rounds=${2:-20}

cmake -S "$root" -B "$build" -G Ninja -DQUILLMERE_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" --target quillmere-service net_stream_bench >/dev/null

# shellcheck source=local_service.sh
. "$root/bench/local_service.sh"

echo "body: /test/big?mb=$mib (181-byte frames) from $origin"
curl -s -o /dev/null -X POST --data-binary '' --noproxy '*' \
  -w '%{size_download} %{time_total}\n' "$origin/test/big?mb=$mib" |
  awk '{ mib = $1 / 1048576; printf "curl:       %.1f MiB in %.1f ms = %.1f MiB/s\n", mib, $2 * 1000, mib / $2 }'
"$build/core/tests/net/net_stream_bench" "$origin" "$mib" "$rounds"
