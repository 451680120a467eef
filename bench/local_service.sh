# Sourced by the benchmarks: starts the local service that $build built, with its test routes,
# sets $origin to its address and stops it when the script ends.
work=$(mktemp -d)
"$build/service/quillmere-service" --port 0 --test-routes >"$work/service.out" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; rm -rf "$work"' EXIT

for _ in $(seq 400); do
  grep -q '^listening on ' "$work/service.out" && break
  kill -0 "$service" 2>/dev/null || { cat "$work/service.out" >&2; exit 1; }
  sleep 0.05
done
origin=$(sed -n 's/^listening on //p' "$work/service.out" | head -n 1)
[ -n "$origin" ] || { echo "the local service did not start" >&2; exit 1; }
