#!/usr/bin/env bash
# Sets everything up, builds the app for the local service, starts that service with a demo
# key and runs the app against it. Close the window to stop both.
# Environment: QUILLMERE_DEMO_PORT (default 8787), QUILLMERE_DEMO_KEY (default qm-demo-key).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${QUILLMERE_DEMO_PORT:-8787}
key=${QUILLMERE_DEMO_KEY:-qm-demo-key}
build=$here/build-demo

"$here/scripts/build.sh" "$build" -DQUILLMERE_API_ORIGIN="http://127.0.0.1:$port"

"$build/service/quillmere-service" --port "$port" --key "$key" --pace-ms 15 &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT

echo
echo "Local service: http://127.0.0.1:$port"
echo "Demo API key (paste it into 设置): $key"
echo

if [ "$(id -u)" -eq 0 ]; then
    # Chromium's sandbox cannot run as root.
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the app under Xvfb (set DISPLAY to use your own screen)."
    xvfb-run -a -s "-screen 0 1920x1080x24" "$build/quillmere"
else
    "$build/quillmere"
fi
