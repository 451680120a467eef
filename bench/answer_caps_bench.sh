#!/usr/bin/env bash
# Hostile answers of the local service through the client, one process each: a one-shot body of
# MEBIBYTES, a stream whose one line never ends, and a stream answering HTTP 500 with an endless
# body. Prints each one's peak resident memory and the bytes handed on towards the page.
# Figures only; nothing here passes or fails.
#   bench/answer_caps_bench.sh [MEBIBYTES]     (BUILD_DIR overrides the build folder)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
mib=${1:-512}

cmake -S "$root" -B "$build" -G Ninja -DQUILLMERE_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" --target quillmere-service answer_caps_bench >/dev/null

# shellcheck source=local_service.sh
. "$root/bench/local_service.sh"

for case in oneshot stream-line stream-error; do
  "$build/core/tests/net/answer_caps_bench" "$origin" "$case" "$mib"
done
