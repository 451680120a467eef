#!/usr/bin/env bash
# Installs a built .deb on this machine (as root), starts `quillmere` under Xvfb with the
# command of its menu entry, waits for the main window, then purges the package and checks that
# none of its files is left. Prints the package's size. Usage: scripts/check-deb.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Only the folders a package installs into; the rest of the machine changes for other reasons.
snapshot() { find /usr /etc /opt /var/lib/dpkg/info -xdev 2>/dev/null | sort; }
snapshot >"$work/before"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
entry=/usr/share/applications/com.quillmere.client.desktop
desktop-file-validate "$entry"
command=$(sed -n 's/^Exec=//p' "$entry")
echo "installed; the menu entry runs: $command"

Xvfb :97 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdpyinfo -display :97 >/dev/null 2>&1 && break; sleep 0.1; done
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
(cd "$work" && exec env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY=:97 LANG=C.UTF-8 \
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "${sandbox[@]}" sh -c "exec $command") \
    >"$work/app.log" 2>&1 &
app_pid=$!
shown=no
for _ in $(seq 300); do
    if xwininfo -display :97 -root -tree | grep -q '"Quillmere小说文本超分辨率"'; then
        shown=yes
        break
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$app_pid"
wait "$app_pid" || true
app_pid=
[ "$shown" = yes ] || { echo "the main window did not show:"; cat "$work/app.log"; exit 1; }
echo "started from the menu entry's command: the main window showed"

apt-get purge -y -qq quillmere >/dev/null
snapshot >"$work/after"
if ! diff "$work/before" "$work/after"; then
    echo "purging left the differences above" >&2
    exit 1
fi
echo "purged; nothing of the package is left"
echo "package size: $(stat -c %s "$deb") bytes; installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
