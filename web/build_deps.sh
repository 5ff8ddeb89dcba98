#!/usr/bin/env bash
# The picture libraries of the page, compiled to WebAssembly from Debian's
# own source packages: zlib, libspng and libjpeg-turbo, the same versions
# (and Debian's patches) as the native build links, so the page decodes
# exactly as the command line does.
#
#   web/build_deps.sh [CACHE]     (CACHE defaults to build/web-deps)
#
# Leaves a static prefix in CACHE/prefix (include/, lib/, lib/pkgconfig/,
# lib/cmake/) for the "web" preset. Each library is unpacked and built once;
# a second run finds its stamp and does nothing. Fetching the sources needs
# root (a deb-src entry is added beside the machine's own deb entries) and
# dpkg-dev; building needs Debian's emscripten.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$repo/build/web-deps}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
sources=$cache/src
prefix=$cache/prefix
mkdir -p "$sources" "$prefix"

# Debian's emcc finds its JavaScript optimiser's parser (acorn) only here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=$(nproc 2>/dev/null || echo 2)
packages=(zlib libspng libjpeg-turbo)

# The deb-src twins of the machine's Debian entries, when apt has none.
source "$repo/tools/debian_sources.sh"

fetch_sources() {
    local missing=()
    local package
    for package in "${packages[@]}"; do
        [ -e "$sources/$package.unpacked" ] || missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ] && ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:'; then
        echo "build_deps: the sources of ${missing[*]} are not in $sources; run once as root" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! command -v dpkg-source >/dev/null; then
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends dpkg-dev
    fi
    if ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:'; then
        write_source_entries
        apt-get update -qq
    fi
    for package in "${missing[@]}"; do
        local work=$sources/$package.tmp
        rm -rf "$work"
        mkdir -p "$work"
        # Newest version first; a pool that lacks its sources (seen with a
        # security update of zlib that changed only minizip) gives way to
        # the release's own version.
        local version fetched=""
        for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u | sort -rV); do
            if (cd "$work" && apt-get source -qq "$package=$version" >"$work.log" 2>&1); then
                fetched=$version
                break
            fi
            echo "build_deps: $package $version: no sources to be had, trying an older version" >&2
            rm -rf "${work:?}"/*
        done
        if [ -z "$fetched" ]; then
            cat "$work.log" >&2
            return 1
        fi
        rm -f "$work.log"
        local tree
        tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        if [ -z "$tree" ]; then
            echo "build_deps: apt-get source $package unpacked nothing" >&2
            return 1
        fi
        rm -rf "${sources:?}/$package"
        mv "$tree" "$sources/$package"
        echo "$package $fetched" >"$sources/$package.version"
        rm -rf "$work"
        touch "$sources/$package.unpacked"
    done
}

# A library is built again only when its source tree changed version.
built() {
    local package=$1
    [ -e "$prefix/.$package.stamp" ] &&
        cmp -s "$prefix/.$package.stamp" "$sources/$package.version"
}

stamp() {
    cp "$sources/$1.version" "$prefix/.$1.stamp"
}

build_zlib() {
    built zlib && return 0
    local work=$cache/build/zlib
    rm -rf "$work"
    cp -a "$sources/zlib" "$work"
    (cd "$work" &&
        CFLAGS="-O2" emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
        emmake make -j"$jobs" libz.a >/dev/null &&
        emmake make install >/dev/null)
    stamp zlib
}

cmake_build() {
    local package=$1
    shift
    local work=$cache/build/$package
    rm -rf "$work"
    emcmake cmake -S "$sources/$package" -B "$work" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF \
        "$@" >"$work.configure.log" 2>&1 || { cat "$work.configure.log" >&2; return 1; }
    cmake --build "$work" -j"$jobs" >"$work.build.log" 2>&1 || { tail -n 50 "$work.build.log" >&2; return 1; }
    cmake --install "$work" >/dev/null
    stamp "$package"
}

# libspng is one C file. Its CMake file cannot build the static library
# alone, and Debian builds it with Meson, which the page's build does not
# need otherwise: compile the file as Debian does (no architecture-specific
# code) and describe it under Debian's pkg-config name, spng.
build_libspng() {
    built libspng && return 0
    local work=$cache/build/libspng
    rm -rf "$work"
    mkdir -p "$work" "$prefix/include" "$prefix/lib/pkgconfig"
    emcc -O2 -std=c99 -DSPNG_STATIC -DSPNG_DISABLE_OPT=1 -I"$prefix/include" \
        -c "$sources/libspng/spng/spng.c" -o "$work/spng.o"
    rm -f "$prefix/lib/libspng.a"
    emar rcs "$prefix/lib/libspng.a" "$work/spng.o"
    cp "$sources/libspng/spng/spng.h" "$prefix/include/"
    local version
    version=$(sed -n "s/^ *version *: *'\([0-9.]*\)'.*/\1/p" "$sources/libspng/meson.build" | head -n 1)
    cat >"$prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: spng
Description: PNG decoding and encoding library
Version: $version
Requires.private: zlib
Libs: -L\${libdir} -lspng
Libs.private: -lm
Cflags: -I\${includedir} -DSPNG_STATIC
PC
    stamp libspng
}

build_libjpeg_turbo() {
    built libjpeg-turbo && return 0
    # No SIMD: WebAssembly has none of the x86 or Arm kernels; the plain C
    # code paths decode to the same pixels.
    # Its type sizes are measured by running a test program, which the
    # emulator emcmake names cannot start under Node 20 (an option Node no
    # longer knows): give them as WebAssembly has them.
    cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
        -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
}

for tool in emcc emcmake emconfigure emmake cmake ninja; do
    if ! command -v "$tool" >/dev/null; then
        echo "build_deps: $tool not found (apt-get install emscripten cmake ninja-build)" >&2
        exit 1
    fi
done

fetch_sources
mkdir -p "$cache/build"
build_zlib
build_libspng
build_libjpeg_turbo
for package in "${packages[@]}"; do
    echo "build_deps: $(cat "$prefix/.$package.stamp") in $prefix"
done
