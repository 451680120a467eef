#!/usr/bin/env bash
# Sets everything up and builds the app, the local service and the tests.
# Usage: scripts/build.sh [build folder] [extra CMake arguments...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
shift || true

"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DQUILLMERE_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
