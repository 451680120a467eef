#!/usr/bin/env bash
# Cuts a release: builds Release, makes the .deb, signs the update artefact (the executable)
# with minisign, and writes the update manifest for the service's /client/ folder. With
# --windows it also makes the Windows installer beside the .deb, signs it and lists it in the
# manifest.
#
# Usage: scripts/release.sh --key SECRET_KEY_FILE [--out DIR] [--notes TEXT] [--base URL]
#                           [--windows DIR] [extra CMake arguments...]
#   --key    the minisign secret key (minisign asks for its password when it has one)
#   --out    where the release files go (default: build-release/release)
#   --notes  the release notes shown by the client (default: empty)
#   --base   the origin the files are served from (default: {{origin}}, which the local
#            service's --releases folder fills in; use https://<web domain> for the real one)
#   --windows  the Windows program of the same version as windeployqt laid it out (quillmere.exe
#            and the Qt files beside it; the Windows workflow's artefact)
# The build must carry the matching public key: -DQUILLMERE_UPDATE_PUBLIC_KEY=<base64 of the
# .pub file>. The signature is checked against it before anything is written.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-release
key= out= notes= base='{{origin}}' windows=
while (($#)); do
    case $1 in
        --key) key=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --notes) notes=$2; shift 2 ;;
        --base) base=$2; shift 2 ;;
        --windows) windows=$2; shift 2 ;;
        *) break ;;
    esac
done
[ -n "$key" ] || { echo "release.sh: --key SECRET_KEY_FILE is required" >&2; exit 2; }
[ -f "$key" ] || { echo "release.sh: no key file at $key" >&2; exit 2; }
out=${out:-$build/release}
[ -z "$windows" ] || [ -f "$windows/quillmere.exe" ] ||
    { echo "release.sh: no quillmere.exe in $windows" >&2; exit 2; }

"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF \
    -DQUILLMERE_TEST_UPDATE_OVERRIDE=OFF "$@" >/dev/null
cmake --build "$build" --parallel "${QUILLMERE_JOBS:-6}" --target quillmere
(cd "$build" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
public_key=$(sed -n 's/^QUILLMERE_UPDATE_PUBLIC_KEY:STRING=//p' "$build/CMakeCache.txt")
[ -n "$public_key" ] || {
    echo "release.sh: the build has no update public key (-DQUILLMERE_UPDATE_PUBLIC_KEY=...)" >&2
    exit 2
}
artefact=quillmere-$version-linux-x86_64
mkdir -p "$out"
cp "$build/quillmere" "$out/$artefact"
cp "$build"/quillmere_"$version"_*.deb "$out/"

minisign -S -s "$key" -m "$out/$artefact" -x "$out/$artefact.sig" \
    -t "quillmere $version linux-x86_64"
# The client trusts only the key built into it; a release signed with another is useless.
minisign -V -q -P "$(printf '%s' "$public_key" | base64 -d | sed -n 2p)" \
    -m "$out/$artefact" -x "$out/$artefact.sig"

# The Windows update is the installer itself, which the client starts passively (/P /R).
windows_url= windows_signature=
if [ -n "$windows" ]; then
    prefix=$("$here/scripts/windows-deps.sh" | tail -n 1)
    setup=quillmere-$version-setup.exe
    "$here/packaging/windows/build-installer.sh" "$windows" "$prefix/share/licenses" "$version" \
        "$out" >/dev/null
    minisign -S -s "$key" -m "$out/$setup" -x "$out/$setup.sig" \
        -t "quillmere $version windows-x86_64"
    minisign -V -q -P "$(printf '%s' "$public_key" | base64 -d | sed -n 2p)" \
        -m "$out/$setup" -x "$out/$setup.sig"
    windows_url=$base/client/$setup
    windows_signature=$(base64 -w0 "$out/$setup.sig")
fi

VERSION=$version NOTES=$notes URL="$base/client/$artefact" \
SIGNATURE=$(base64 -w0 "$out/$artefact.sig") \
WINDOWS_URL=$windows_url WINDOWS_SIGNATURE=$windows_signature \
node -e '
const e = process.env;
const platforms = { "linux-x86_64": { url: e.URL, signature: e.SIGNATURE } };
if (e.WINDOWS_URL) {
  platforms["windows-x86_64"] = { url: e.WINDOWS_URL, signature: e.WINDOWS_SIGNATURE };
}
const manifest = {
  version: e.VERSION,
  notes: e.NOTES,
  pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
  platforms,
};
process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
' >"$out/latest.json"

echo "release $version in $out:"
ls -l "$out"
