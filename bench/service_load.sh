#!/usr/bin/env bash
# Figures for the local service: throughput of one large stream, and 50 concurrent
# /v1/continue streams (wall time, bytes, peak threads of the service). Loopback only.
# Usage: bench/service_load.sh [path/to/quillmere-service] [streams] [pace-ms]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$here/build/service/quillmere-service}
streams=${2:-50}
pace=${3:-2}
key=qm-bench-load
work=$(mktemp -d)

"$binary" --port 0 --key "$key" --pace-ms "$pace" --test-routes --threads 128 >"$work/out" &
service=$!
cleanup() {
  kill "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 200); do
  grep -q '^listening on ' "$work/out" 2>/dev/null && break
  sleep 0.05
done
origin=$(sed -n 's/^listening on //p' "$work/out" | head -1)
[ -n "$origin" ] || { echo "the service did not start" >&2; exit 1; }

threads() { awk '/^Threads:/ {print $2}' "/proc/$service/status"; }

echo "service: $origin (pid $service, $(threads) threads at rest)"

curl -s -o /dev/null -w 'big stream: %{size_download} bytes in %{time_total} s, %{speed_download} bytes/s\n' \
  "$origin/test/big?mb=20"

skel='# 第五章'
for i in $(seq 0 39); do
  if (( i % 4 == 0 )); then skel+='\n\u3000\u3000夜里又下起了雨，他想起那封信。'; else skel+='\n\u3000\u3000【】'; fi
done
body='{"p1":"\u3000\u3000雨下了一整夜，他坐在窗前，看着街上的灯一盏一盏熄灭。\n\u3000\u3000她推门进来，把伞靠在墙角，说：“明天还要早起。”","p2":"\u3000\u3000天亮的时候，雨停了。他收拾好行李，走到门口又回头看了一眼。","skel":"'"$skel"'","stream":true}'
printf '%s' "$body" >"$work/body.json"

start=$(date +%s.%N)
pids=()
for i in $(seq 1 "$streams"); do
  curl -s -N -o "$work/stream.$i" -H "Authorization: Bearer $key" -H 'Content-Type: application/json' \
    --data-binary @"$work/body.json" "$origin/v1/continue" &
  pids+=($!)
done
peak=0
while :; do
  running=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && running=1 && break; done
  t=$(threads); (( t > peak )) && peak=$t
  (( running )) || break
  sleep 0.01
done
for p in "${pids[@]}"; do wait "$p"; done
end=$(date +%s.%N)

done_count=$(grep -l 'data: \[DONE\]' "$work"/stream.* | wc -l)
bytes=$(cat "$work"/stream.* | wc -c)
distinct=$(for f in "$work"/stream.*; do md5sum <"$f" | cut -d' ' -f1; done | sort -u | wc -l)
awk -v n="$streams" -v s="$start" -v e="$end" -v b="$bytes" -v d="$done_count" -v pk="$peak" \
  -v pace="$pace" -v distinct="$distinct" 'BEGIN {
    wall = e - s
    printf "%d concurrent streams (pace %d ms): %.3f s wall, %d ended with [DONE], %d distinct bodies\n", n, pace, wall, d, distinct
    printf "  %d bytes in all, %.0f bytes/s, peak %d threads in the service\n", b, b / wall, pk
  }'
