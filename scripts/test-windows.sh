#!/usr/bin/env bash
# Cross-builds the core, the bridge, the network client, the update and the local service for
# Windows with mingw-w64 and runs their tests under Wine.
# Usage: scripts/test-windows.sh [build folder]  (default: build/windows)
# The Wine prefix lives in the build folder (wine-prefix/); nothing is written into the home.
# The libraries come from scripts/windows-deps.sh, built once per set of Debian versions.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Absolute: Wine takes no relative prefix.
build=$(realpath -m "${1:-$here/build/windows}")

"$here/scripts/setup.sh"
prefix=$("$here/scripts/windows-deps.sh" | tail -n 1)
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
    -DQUILLMERE_WINDOWS_PREFIX="$prefix" -DQUILLMERE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
# One server for the whole run, and Wine's own services (which wineboot starts, and creates the
# prefix first when there is none), all with their output away from CTest's pipes: a server or
# service that a test program started would keep them open after the program ends, and CTest
# would wait for them.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 || true # already running for this prefix
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The prefix made and updated in full, and every process of that settled, before the first
# test: a test program started while wineboot still works can wait out its time limit.
wineboot -i </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
# Six at a time: Wine starts every test program as a process of its own, and a crowd of them
# at once was seen to end one at its start, without a word.
ctest --test-dir "$build" --output-on-failure --parallel 6
