#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's own source packages, static, for
# x86_64-w64-mingw32: libcurl (Schannel, HTTP and HTTPS only), libsodium, ICU's common and i18n
# parts with only the charset converters' data, cpp-httplib's header, and LevelDB with snappy
# (the web engine's storage of the page). They go into a prefix
# named after the Debian versions and this script's own content, so a machine builds them once
# per security update or change of recipe; the prefix's path is printed on the last line.
# Usage: scripts/windows-deps.sh
# Cache: $QUILLMERE_WINDOWS_DEPS_CACHE, else ~/.cache/quillmere-windows-deps.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
triple=x86_64-w64-mingw32
cache=${QUILLMERE_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmere-windows-deps}

# The same versions as the host's development packages: the sources carry Debian's fixes, and
# ICU's data is cut by the host's icupkg, which must read the data of its own version.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
curl_v=$(source_version libcurl4-openssl-dev)
sodium_v=$(source_version libsodium-dev)
icu_v=$(source_version libicu-dev)
httplib_v=$(source_version libcpp-httplib-dev)
leveldb_v=$(source_version libleveldb-dev)
snappy_v=$(source_version libsnappy-dev)
[ "$(source_version icu-devtools)" = "$icu_v" ] ||
    { echo "icu-devtools and libicu-dev differ in version" >&2; exit 1; }
# A change to a recipe (here or in the toolchain) makes a new prefix, so no stale one is used.
recipe=$(cat "${BASH_SOURCE[0]}" "$here/cmake/toolchains/mingw-w64.cmake" | sha256sum | cut -c1-12)
prefix=$cache/curl-$curl_v+sodium-$sodium_v+icu-$icu_v+httplib-$httplib_v+leveldb-$leveldb_v+snappy-$snappy_v+$recipe

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9 # one builder at a time; the others then find the prefix ready
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
rm -rf "$prefix"

# Source packages need a deb-src twin of the system's sources (same addresses and keyring).
sources=/etc/apt/sources.list.d/debian.sources
twin=/etc/apt/sources.list.d/quillmere-deb-src.sources
if ! apt-cache showsrc curl 2>/dev/null | grep -q "^Version: $curl_v\$"; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Debian's source packages are not reachable; as root, add a deb-src twin of $sources" >&2
        exit 1
    fi
    sed 's/^Types: deb$/Types: deb-src/' "$sources" >"$twin"
    apt-get update -qq
fi

work=$(mktemp -d "$cache/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -qq --download-only curl="$curl_v" libsodium="$sodium_v" icu="$icu_v" \
    cpp-httplib="$httplib_v" leveldb="$leveldb_v" snappy="$snappy_v" >/dev/null 2>&1
for dsc in *.dsc; do
    dpkg-source -q -x "$dsc" >>unpack.log 2>&1 || { cat unpack.log >&2; exit 1; }
done
jobs=$(($(nproc) > 6 ? 6 : $(nproc)))

build_curl() {
    cmake -S curl-*/ -B curl-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DUSE_WIN32_IDN=ON \
        -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
        -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON
    cmake --build curl-build --parallel "$jobs"
    cmake --install curl-build
}

build_sodium() {
    cd libsodium-*/
    # The Debian tarball comes without the generated configure.
    autoreconf -fi
    # No stack protector: it would need mingw's libssp in every program linking libsodium.
    ./configure --host=$triple --prefix="$prefix" --disable-shared --enable-static --disable-ssp \
        CC=$triple-gcc-posix
    make -j"$jobs"
    make install
    # A static libsodium on Windows must not be declared as imported from a DLL.
    sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DSODIUM_STATIC|' "$prefix/lib/pkgconfig/libsodium.pc"
}

build_icu() {
    local src
    src=$(realpath icu-*/source)
    # A cross build of ICU reads its tools' settings from a configured tree for the host.
    mkdir icu-host
    (cd icu-host && "$src/configure" --disable-tools --disable-tests --disable-samples \
        --disable-extras && make config/icucross.mk config/icucross.inc)
    mkdir -p icu-win/lib && cd icu-win
    "$src/configure" --host=$triple --with-cross-build="$work/icu-host" --prefix="$prefix" \
        --disable-shared --enable-static --disable-tools --disable-tests --disable-samples \
        --disable-extras --disable-icuio --disable-layoutex --with-data-packaging=static \
        CC=$triple-gcc-posix CXX=$triple-g++-posix CPPFLAGS=-DU_STATIC_IMPLEMENTATION
    # i18n for the charset detection (ucsdet), whose tables are in its code.
    make -j"$jobs" -C common
    make -j"$jobs" -C i18n
    make -C common install
    make -C i18n install
    # The names FindICU looks for outside MSVC.
    mv "$prefix/lib/libsicuuc.a" "$prefix/lib/libicuuc.a"
    mv "$prefix/lib/libsicuin.a" "$prefix/lib/libicuin.a"
    # The data: only the converters and their aliases (the core uses ICU for charsets and their
    # detection; its case mapping is in the code), cut from Debian's full data by the host's
    # icupkg and compiled in.
    local full name
    full=$(echo "$src"/data/in/icudt*l.dat)
    name=$(basename "$full" l.dat)
    icupkg -l "$full" | grep -E '^[^/]*\.cnv$|^cnvalias\.icu$' >converters.lst
    mkdir items
    icupkg -x converters.lst -d items "$full"
    icupkg -tl -a converters.lst -s items new "${name}l.dat"
    genccode -a gcc-mingw64 -e "$name" --skip-dll-export -d . "${name}l.dat"
    $triple-gcc-posix -c "${name}l_dat.S" -o "${name}l_dat.o"
    $triple-ar rcs "$prefix/lib/libicudt.a" "${name}l_dat.o"
}

build_httplib() {
    # Header-only on Windows, without TLS (the local service speaks plain HTTP on loopback).
    install -D -m 644 cpp-httplib-*/httplib.h "$prefix/include/httplib.h"
    mkdir -p "$prefix/lib/pkgconfig"
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
Name: cpp-httplib
Description: A C++ HTTP server and client library (header only)
Version: ${httplib_v%%+*}
Cflags: -I\${prefix}/include
Libs: -lws2_32
PC
}

# LevelDB reads tables the web engine compressed with snappy, so snappy comes first.
build_leveldb() {
    local toolchain=$here/cmake/toolchains/mingw-w64.cmake
    # Debian's snappy adds a static library beside the shared one, under the same name when
    # both are static; the static one is what the build links.
    cmake -S snappy-*/ -B snappy-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=ON -DSNAPPY_BUILD_TESTS=OFF -DSNAPPY_BUILD_BENCHMARKS=OFF
    cmake --build snappy-build --parallel "$jobs"
    cmake --install snappy-build
    # LevelDB finds snappy by a link test, which needs the prefix's folders.
    cmake -S leveldb-*/ -B leveldb-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DLEVELDB_BUILD_TESTS=OFF -DLEVELDB_BUILD_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS="-I$prefix/include" -DCMAKE_EXE_LINKER_FLAGS="-L$prefix/lib"
    grep -q '^HAVE_SNAPPY:INTERNAL=1$' leveldb-build/CMakeCache.txt ||
        { echo "LevelDB was configured without snappy" >&2; return 1; }
    cmake --build leveldb-build --parallel "$jobs"
    cmake --install leveldb-build
    rm -f "$prefix"/lib/libsnappy.dll.a "$prefix"/bin/libsnappy.dll
    # Its exported target names snappy bare; users of the prefix get the static library's path.
    sed -i -E "/INTERFACE_LINK_LIBRARIES/ s#([\"; ])snappy([\";])#\1$prefix/lib/libsnappy.a\2#" \
        "$prefix"/lib/cmake/leveldb/leveldbTargets.cmake
    grep -q "libsnappy.a" "$prefix"/lib/cmake/leveldb/leveldbTargets.cmake
}

# Each library on its own, logged; a failure shows its log's end.
pids=()
for lib in curl sodium icu httplib leveldb; do
    (set -e; "build_$lib") >"$work/$lib.log" 2>&1 &
    pids+=("$!:$lib")
done
failed=0
for entry in "${pids[@]}"; do
    if ! wait "${entry%%:*}"; then
        echo "Building ${entry#*:} for Windows failed:" >&2
        tail -40 "$work/${entry#*:}.log" >&2
        failed=1
    fi
done
((failed == 0)) || exit 1

# The licences of what the Windows build links, for the installer's notices.
mkdir -p "$prefix/share/licenses"
cp curl-*/COPYING "$prefix/share/licenses/curl.txt"
cp libsodium-*/LICENSE "$prefix/share/licenses/libsodium.txt"
cp icu-*/LICENSE "$prefix/share/licenses/icu.txt" 2>/dev/null ||
    cp icu-*/source/LICENSE "$prefix/share/licenses/icu.txt"
cp cpp-httplib-*/LICENSE "$prefix/share/licenses/cpp-httplib.txt"
cp leveldb-*/LICENSE "$prefix/share/licenses/leveldb.txt"
cp snappy-*/COPYING "$prefix/share/licenses/snappy.txt"
touch "$prefix/.complete"
echo "$prefix"
