#!/usr/bin/env bash
# Makes quillmere-<version>-setup.exe from a folder of files to install (the Windows program and
# what windeployqt put beside it), with the third-party notices of what the program links.
# Usage: packaging/windows/build-installer.sh STAGE_DIR LICENSES_DIR VERSION OUT_DIR
#   LICENSES_DIR holds curl.txt, libsodium.txt, icu.txt, cpp-httplib.txt, leveldb.txt and
#   snappy.txt (the prefix of
#   scripts/windows-deps.sh has them in share/licenses); Qt's licence, the LGPL 3, is beside
#   this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 4 ] || { echo "usage: $0 STAGE_DIR LICENSES_DIR VERSION OUT_DIR" >&2; exit 2; }
stage=$(realpath "$1") licenses=$(realpath "$2") version=$3 out=$(realpath -m "$4")
[ -f "$stage/quillmere.exe" ] || { echo "no quillmere.exe in $stage" >&2; exit 2; }
product=$(sed -n 's/^set(QUILLMERE_PRODUCT_NAME "\(.*\)")$/\1/p' "$here/../../CMakeLists.txt")
identifier=$(sed -n 's/^set(QUILLMERE_IDENTIFIER "\(.*\)")$/\1/p' "$here/../../CMakeLists.txt")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
    echo "$product uses the following software, under the licences below."
    for part in "curl:curl.txt" "libsodium:libsodium.txt" "ICU:icu.txt" \
                "cpp-httplib:cpp-httplib.txt" "LevelDB:leveldb.txt" "snappy:snappy.txt"; do
        printf '\n===== %s =====\n\n' "${part%%:*}"
        cat "$licenses/${part#*:}"
    done
    printf '\n===== Qt =====\n\n'
    echo "Qt is used under the GNU Lesser General Public License version 3; its libraries are"
    echo "the separate DLL files in this folder, which may be replaced by other builds of Qt."
    echo
    cat "$here/LGPL-3.txt"
} | sed 's/$/\r/' >"$work/notices.txt"

# The uninstaller removes exactly the staged files, then the folders they made, deepest first.
(
    cd "$stage"
    find . -type f | sed 's|^\./||; s|/|\\|g' | sort | while read -r f; do
        printf 'Delete "$INSTDIR\\%s"\n' "$f"
    done
    find . -mindepth 1 -type d | awk '{ print length, $0 }' | sort -rn | cut -d' ' -f2- |
        sed 's|^\./||; s|/|\\|g' | while read -r d; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$d"
    done
) >"$work/uninstall-files.nsh"

# On Windows (Git Bash) makensis takes Windows paths.
native() { if command -v cygpath >/dev/null; then cygpath -w "$1"; else printf '%s' "$1"; fi; }
setup=$out/quillmere-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DPRODUCT="$product" -DIDENTIFIER="$identifier" \
    -DSTAGE="$(native "$stage")" -DNOTICES="$(native "$work/notices.txt")" \
    -DUNINSTALL_LIST="$(native "$work/uninstall-files.nsh")" -DOUTFILE="$(native "$setup")" \
    "$(native "$here/quillmere.nsi")"
echo "$setup"
