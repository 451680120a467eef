#!/usr/bin/env bash
# Cross-builds the core, the bridge, the network client, the update and the local service for
# Windows with mingw-w64 and runs their tests under Wine.
# Usage: scripts/test-windows.sh [build folder [CTest arguments...]]  (default: build/windows)
# QUILLMERE_JOBS: compile jobs (default: the cores, at most sixteen).
# The Wine prefix lives in the build folder (wine-prefix/); nothing is written into the home.
# The libraries come from scripts/windows-deps.sh, built once per set of Debian versions.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Absolute: Wine takes no relative prefix.
build=$(realpath -m "${1:-$here/build/windows}")
shift $(($# > 0 ? 1 : 0)) # the rest goes to CTest

"$here/scripts/setup.sh"
prefix=$("$here/scripts/windows-deps.sh" | tail -n 1)
# A build folder configured against another set of libraries keeps their paths in its cache
# (ICU's among them): configure it afresh.
if [ -f "$build/CMakeCache.txt" ] &&
    [ "$(sed -n 's/^QUILLMERE_WINDOWS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")" != "$prefix" ]; then
    rm -f "$build/CMakeCache.txt"
fi
# Optimised as the Linux build is, but without debug information: GCC generates the same code
# either way, and the information took a quarter of the compile time, most of the link time and
# most of each test program's 75 MB.
cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DQUILLMERE_WINDOWS_PREFIX="$prefix" -DQUILLMERE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "${QUILLMERE_JOBS:-$(($(nproc) > 16 ? 16 : $(nproc)))}"

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
# One server for the whole run, and Wine's own services (which wineboot starts, and creates the
# prefix first when there is none), all with their output away from CTest's pipes: a server or
# service that a test program started would keep them open after the program ends, and CTest
# would wait for them.
mkdir -p "$WINEPREFIX"
# A display of its own: the installer's passive mode shows its progress in a window.
display_file=$(mktemp)
Xvfb -displayfd 7 -nolisten tcp -screen 0 1280x800x24 7>"$display_file" >/dev/null 2>&1 &
xvfb=$!
proxies=$(mktemp -d)
tinyproxy_pid=
microsocks_pid=
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill $xvfb $tinyproxy_pid $microsocks_pid 2>/dev/null || true
    rm -rf "$display_file" "$proxies"
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$(cat "$display_file")
# The network tests' proxies are Linux programs, which a program under Wine cannot follow (no
# handle, exit status or output): they are started here, each with its configuration and log in a
# folder of their own, and handed to the tests by port and log (a Linux path is Z:\... in Wine).
# The port on which the process itself listens, once it does.
listening_port() {
    local port
    for _ in $(seq 200); do
        port=$(ss -ltnpH 2>/dev/null |
            sed -n "s/^LISTEN.* 127\.0\.0\.1:\([0-9]*\) .*pid=$1,.*/\1/p" | head -n 1)
        [ -n "$port" ] && { echo "$port"; return 0; }
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
wine_path() { echo "Z:${1//\//\\}"; }
microsocks -i 127.0.0.1 -p 0 >"$proxies/microsocks.log" 2>&1 &
microsocks_pid=$!
microsocks_port=$(listening_port $microsocks_pid) ||
    { echo "microsocks did not start listening" >&2; cat "$proxies/microsocks.log" >&2; exit 1; }
# tinyproxy cannot pick a port of its own: it is given one that was free (below the system's own
# range), and another if a program took that one meanwhile.
tinyproxy_port=
for _ in 1 2 3 4 5; do
    port=$(shuf -i 20000-32000 -n 1)
    [ -z "$(ss -ltnH "sport = :$port")" ] || continue
    printf '%s\n' "Port $port" "Listen 127.0.0.1" "Timeout 600" \
        "LogFile \"$proxies/tinyproxy.log\"" "LogLevel Connect" "MaxClients 100" \
        "Allow 127.0.0.1" >"$proxies/tinyproxy.conf"
    tinyproxy -d -c "$proxies/tinyproxy.conf" >"$proxies/tinyproxy.out" 2>&1 &
    tinyproxy_pid=$!
    [ "$(listening_port $tinyproxy_pid)" = "$port" ] && { tinyproxy_port=$port; break; }
    kill $tinyproxy_pid 2>/dev/null || true
    tinyproxy_pid=
done
[ -n "$tinyproxy_port" ] ||
    { echo "tinyproxy did not start listening" >&2; cat "$proxies/tinyproxy.out" >&2; exit 1; }
export QUILLMERE_TEST_TINYPROXY_PORT=$tinyproxy_port
export QUILLMERE_TEST_TINYPROXY_LOG=$(wine_path "$proxies/tinyproxy.log")
export QUILLMERE_TEST_MICROSOCKS_PORT=$microsocks_port
export QUILLMERE_TEST_MICROSOCKS_LOG=$(wine_path "$proxies/microsocks.log")
wineserver -p >/dev/null 2>&1 || true # already running for this prefix
# The prefix made and updated in full, and every process of that settled, before the first
# test: a test program started while wineboot still works can wait out its time limit.
wineboot -i </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
# Wine starts the desktop's process (explorer.exe /desktop) for the first program that needs a
# desktop (opening through the shell, the installer's window); it takes that program's output
# with it and keeps it open for some seconds after the program ended, so CTest waited for it
# (30 s and more, past the limit under load). A window kept open for the whole run starts it
# here instead, with its output away from CTest; the wineserver's end takes both.
wine notepad </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do
    pgrep -u "$(id -u)" -f 'explorer.exe /desktop' >/dev/null && break
    sleep 0.1
done
# Six at a time: Wine starts every test program as a process of its own, and a crowd of them
# at once was seen to end one at its start, without a word. That still happens about once in
# 4,000 starts on a loaded machine (no output, within 0.01 s), so a failed test is run once more;
# a steady failure still fails, and the first run's output stays in the log.
ctest --test-dir "$build" --output-on-failure --parallel 6 --repeat until-pass:2 "$@"
