#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root.
# Idempotent: when every package is already present it only checks and returns.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake pkg-config ninja-build git clang-format
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libgl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libcpp-httplib-dev
  libsecret-1-dev libicu-dev libgtest-dev libgmock-dev libleveldb-dev libsnappy-dev
  xvfb xauth x11-utils x11-apps xdotool fonts-noto-cjk fonts-babelstone-han fonts-noto-color-emoji
  xdg-utils
  tinyproxy microsocks curl strace iproute2 procps
  dbus-daemon dbus-bin gnome-keyring
  minisign desktop-file-utils appstream dpkg-dev
  g++-mingw-w64-x86-64-posix wine64 wine googletest
  autoconf automake libtool icu-devtools nsis
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The machine image brings its own Node.js and npm; Debian's are only a fallback.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; run this script as root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools (Vite, ESLint) need Node.js 20.19 or newer; Debian 12's own is 18.
if ! node -e '
const [major, minor] = process.versions.node.split(".").map(Number);
const fits = (major === 20 && minor >= 19) || (major === 22 && minor >= 13) || major >= 24;
process.exit(fits ? 0 : 1);'; then
  echo "Node.js $(node --version) is too old for the page's tools: install Node.js 20.19, 22.13 or newer" >&2
  exit 1
fi

# The page's packages: npm ci only when the lock file changed since the last install.
cd "$here/page"
stamp=node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
