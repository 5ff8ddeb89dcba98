# The picture libraries of the cross builds (dithra.exe and the page), one
# recipe each, sourced by tools/windows_decoders.sh and web/build_deps.sh.
#
# Each library is built from Debian's own source package, the version the
# machine's native -dev package came from where the archive still has it,
# with Debian's patches, as a static, decode-only library: no tools, no tests,
# no shared library. A recipe knows its Debian source package, the libraries
# it needs and its configure and build steps for either toolchain; the caller
# says which toolchain and where things go:
#
#   PICTURE_TOOLCHAIN  windows (mingw-w64, x86-64) or web (emscripten)
#   PICTURE_PREFIX     where the headers, archives and pkg-config files go
#   PICTURE_SOURCES    where the source packages are unpacked (shared by both)
#   PICTURE_BUILD      build trees and logs
#   PICTURE_JOBS       parallel jobs (default: nproc)
#
# and calls build_picture_libraries NAME... : the names and what they need are
# fetched and built in dependency order. A library whose stamp (its source
# version and the digest of its recipe) is in the prefix is not built again.
# Each library's fetch and build times go to PICTURE_BUILD/times.txt.

picture_targets=()
picture_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$picture_root/tools/debian_sources.sh"

# The libraries in build order, each after what it needs.
PICTURE_LIBRARIES=(zlib libspng libjpeg-turbo libwebp giflib tiff lcms2 qoi
    libde265 dav1d libheif highway brotli jpeg-xl)

# What each library needs of the others (its link dependencies).
declare -A picture_needs=(
    [zlib]=""
    [libspng]="zlib"
    [libjpeg-turbo]=""
    [libwebp]=""
    [giflib]=""
    [tiff]="zlib libjpeg-turbo"
    [lcms2]=""
    [qoi]=""
    [libde265]=""
    [dav1d]=""
    [libheif]="libde265 dav1d"
    [highway]=""
    [brotli]=""
    [jpeg-xl]="highway brotli lcms2"
)

picture_say() {
    echo "picture libraries ($PICTURE_TOOLCHAIN): $*" >&2
}

# ---- Sources --------------------------------------------------------------

# The versions to try for a source package: the one the machine's installed
# binary packages were built from, then every version apt knows, newest
# first, then the release's own (apt sometimes resolves "=VERSION" to a
# security upload's files; "/codename" picks the release pool). The archive
# does not always keep the sources of every upload: a version whose files
# cannot be fetched gives way to the next one.
picture_source_candidates() {
    local package=$1 codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    {
        dpkg-query -W -f='${source:Package} ${source:Version}\n' 2>/dev/null |
            awk -v p="$package" '$1 == p { print p "=" $2; exit }'
        apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | sort -rV |
            sed "s/^/$package=/"
        [ -z "$codename" ] || echo "$package/$codename"
    } | awk '!seen[$0]++'
}

picture_have_source_entries() {
    apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:'
}

# Unpacks a source package into PICTURE_SOURCES/PACKAGE and writes the
# version it got into PACKAGE.version.
fetch_picture_source() {
    local package=$1
    [ -e "$PICTURE_SOURCES/$package.unpacked" ] && return 0
    if ! picture_have_source_entries; then
        if [ "$(id -u)" -ne 0 ]; then
            picture_say "the sources of $package are not in $PICTURE_SOURCES; run once as root"
            return 1
        fi
        write_source_entries
        apt-get update -qq
    fi
    if ! command -v dpkg-source >/dev/null; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y -qq --no-install-recommends dpkg-dev
    fi
    local work=$PICTURE_SOURCES/$package.tmp candidate fetched=""
    for candidate in $(picture_source_candidates "$package"); do
        rm -rf "$work"
        mkdir -p "$work"
        if (cd "$work" && apt-get source -qq "$candidate" >"$work.log" 2>&1); then
            fetched=$candidate
            break
        fi
        picture_say "$candidate: its sources cannot be had, trying the next version"
    done
    if [ -z "$fetched" ]; then
        cat "$work.log" >&2
        return 1
    fi
    local tree version
    tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    version=$(cd "$tree" && dpkg-parsechangelog -S Version)
    rm -rf "${PICTURE_SOURCES:?}/$package"
    mv "$tree" "$PICTURE_SOURCES/$package"
    echo "$package $version" >"$PICTURE_SOURCES/$package.version"
    rm -rf "$work" "$work.log"
    touch "$PICTURE_SOURCES/$package.unpacked"
}

# qoi is one header, and the archive lacks the Debian part of its source
# package: the header comes from Debian's libqoi-dev itself (architecture
# all, so the same file as the native build includes).
fetch_qoi_source() {
    [ -e "$PICTURE_SOURCES/qoi.unpacked" ] && return 0
    local work=$PICTURE_SOURCES/qoi.tmp
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get download -qq libqoi-dev >"$work.log" 2>&1) || { cat "$work.log" >&2; return 1; }
    local deb
    deb=$(find "$work" -name 'libqoi-dev_*.deb' | head -n 1)
    dpkg-deb -x "$deb" "$work/root"
    rm -rf "${PICTURE_SOURCES:?}/qoi"
    mkdir -p "$PICTURE_SOURCES/qoi"
    cp "$work/root/usr/include/qoi.h" "$PICTURE_SOURCES/qoi/"
    echo "qoi $(dpkg-deb -f "$deb" Version)" >"$PICTURE_SOURCES/qoi.version"
    rm -rf "$work" "$work.log"
    touch "$PICTURE_SOURCES/qoi.unpacked"
}

# ---- Toolchains -----------------------------------------------------------

# Sets the compilers and the pkg-config search of the chosen toolchain, and
# writes a meson cross file for it.
picture_toolchain_setup() {
    PICTURE_JOBS=${PICTURE_JOBS:-$(nproc 2>/dev/null || echo 2)}
    mkdir -p "$PICTURE_PREFIX/include" "$PICTURE_PREFIX/lib/pkgconfig" "$PICTURE_BUILD" "$PICTURE_SOURCES"
    local meson_system meson_cpu
    case $PICTURE_TOOLCHAIN in
        windows)
            local triplet=x86_64-w64-mingw32
            picture_cc=$(command -v $triplet-gcc-posix || command -v $triplet-gcc)
            picture_cxx=$(command -v $triplet-g++-posix || command -v $triplet-g++)
            picture_ar=$triplet-ar
            picture_ranlib=$triplet-ranlib
            # zlib for Windows is Debian's libz-mingw-w64-dev.
            picture_pkg_config_libdir=$PICTURE_PREFIX/lib/pkgconfig:/usr/$triplet/lib/pkgconfig
            picture_cmake=(cmake -DCMAKE_TOOLCHAIN_FILE="$picture_root/cmake/mingw-w64-x86_64.cmake"
                -DDITHRA_WINDOWS_DEPS="$PICTURE_PREFIX")
            meson_system=windows
            meson_cpu=x86_64
            ;;
        web)
            # Debian's emcc finds its JavaScript optimiser's parser (acorn)
            # only here.
            export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
            picture_cc=emcc
            picture_cxx=em++
            picture_ar=emar
            picture_ranlib=emranlib
            picture_pkg_config_libdir=$PICTURE_PREFIX/lib/pkgconfig
            picture_cmake=(emcmake cmake -DCMAKE_FIND_ROOT_PATH="$PICTURE_PREFIX")
            meson_system=emscripten
            meson_cpu=wasm32
            ;;
        *)
            picture_say "unknown toolchain (windows or web)"
            return 1
            ;;
    esac
    # Only the prefix's (and the target's) libraries, never the build
    # machine's own.
    export PKG_CONFIG_LIBDIR=$picture_pkg_config_libdir
    export PKG_CONFIG_PATH=
    picture_meson_cross=$PICTURE_BUILD/meson-cross.txt
    cat >"$picture_meson_cross" <<EOF
[binaries]
c = '$picture_cc'
cpp = '$picture_cxx'
ar = '$(command -v "$picture_ar")'
strip = 'true'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$picture_pkg_config_libdir'

[host_machine]
system = '$meson_system'
cpu_family = '$meson_cpu'
cpu = '$meson_cpu'
endian = 'little'
EOF
}

# The build steps every recipe uses. Optimised as Debian optimises its own
# builds (-O2), which also costs less build time than CMake's and Meson's
# release -O3.

# picture_cmake_build LIBRARY [CMAKE ARGUMENTS...]: configures the library's
# source tree with CMake for the toolchain, builds it and installs it.
picture_cmake_build() {
    local library=$1
    shift
    local work=$PICTURE_BUILD/$library
    rm -rf "$work"
    "${picture_cmake[@]}" -S "$PICTURE_SOURCES/$library" -B "$work" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$PICTURE_PREFIX" \
        -DCMAKE_INSTALL_LIBDIR="$PICTURE_PREFIX/lib" \
        -DCMAKE_PREFIX_PATH="$PICTURE_PREFIX" \
        -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTING=OFF \
        "$@" >"$work.configure.log" 2>&1 || { tail -n 40 "$work.configure.log" >&2; return 1; }
    picture_ninja "$work" "${picture_targets[@]}"
    if [ "${#picture_targets[@]}" -eq 0 ]; then
        cmake --install "$work" >"$work.install.log" 2>&1 || { tail -n 20 "$work.install.log" >&2; return 1; }
    fi
}

# picture_meson_build LIBRARY [MESON ARGUMENTS...]
picture_meson_build() {
    local library=$1
    shift
    local work=$PICTURE_BUILD/$library
    rm -rf "$work"
    meson setup "$work" "$PICTURE_SOURCES/$library" --cross-file "$picture_meson_cross" \
        --buildtype=plain --optimization=2 -Db_ndebug=true --default-library=static --prefix="$PICTURE_PREFIX" --libdir=lib \
        "$@" >"$work.configure.log" 2>&1 || { tail -n 40 "$work.configure.log" >&2; return 1; }
    picture_ninja "$work"
    meson install -C "$work" --no-rebuild >"$work.install.log" 2>&1 || { tail -n 20 "$work.install.log" >&2; return 1; }
}

picture_ninja() {
    local work=$1
    shift
    ninja -C "$work" -j "$PICTURE_JOBS" "$@" >"$work.build.log" 2>&1 || { tail -n 40 "$work.build.log" >&2; return 1; }
}

# picture_archive LIBRARY ARCHIVE CFLAGS -- SOURCES...: compiles C sources of
# the library's tree (relative to it) into PREFIX/lib/ARCHIVE, for libraries
# whose own build offers no static, decode-only form.
picture_archive() {
    local library=$1 archive=$2
    shift 2
    local flags=()
    while [ "$1" != "--" ]; do flags+=("$1"); shift; done
    shift
    local work=$PICTURE_BUILD/$library/${archive%.a}
    rm -rf "$work"
    mkdir -p "$work"
    local source object objects=() running=0 failed=0
    : >"$work.log"
    for source in "$@"; do
        object=$work/$(echo "$source" | tr / _).o
        objects+=("$object")
        "$picture_cc" -O2 "${flags[@]}" -c "$PICTURE_SOURCES/$library/$source" -o "$object" >>"$work.log" 2>&1 &
        running=$((running + 1))
        if [ "$running" -ge "$PICTURE_JOBS" ]; then
            wait -n || failed=1
            running=$((running - 1))
        fi
    done
    while [ "$running" -gt 0 ]; do
        wait -n || failed=1
        running=$((running - 1))
    done
    [ "$failed" -eq 0 ] || { tail -n 40 "$work.log" >&2; return 1; }
    rm -f "$PICTURE_PREFIX/lib/$archive"
    "$picture_ar" rcs "$PICTURE_PREFIX/lib/$archive" "${objects[@]}"
}

# picture_pc NAME VERSION DESCRIPTION LIBS [REQUIRES] [CFLAGS]: a pkg-config
# file, for the libraries built without their own build system.
picture_pc() {
    cat >"$PICTURE_PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PICTURE_PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $1
Description: $3
Version: $2
Requires.private: ${5:-}
Libs: -L\${libdir} $4
Cflags: -I\${includedir} ${6:-}
PC
}

picture_upstream_version() {
    sed -n 's/^[^ ]* \([0-9]*:\)\{0,1\}\([^-+~]*\).*/\2/p' "$PICTURE_SOURCES/$1.version"
}

# ---- Recipes --------------------------------------------------------------
# recipe_NAME builds the library NAME (its Debian source package) for
# PICTURE_TOOLCHAIN into PICTURE_PREFIX.

recipe_zlib() {
    # On Windows, Debian's libz-mingw-w64-dev is the same zlib.
    [ "$PICTURE_TOOLCHAIN" = windows ] && return 0
    local work=$PICTURE_BUILD/zlib
    rm -rf "$work"
    cp -a "$PICTURE_SOURCES/zlib" "$work"
    (cd "$work" &&
        CFLAGS="-O2" emconfigure ./configure --static --prefix="$PICTURE_PREFIX" >/dev/null &&
        emmake make -j"$PICTURE_JOBS" libz.a >/dev/null &&
        emmake make install >/dev/null)
}

# libspng is one C file; Debian builds it with Meson and without its SIMD
# code (enable_opt=false). The same here, under Debian's pkg-config name.
recipe_libspng() {
    picture_archive libspng libspng.a -std=c99 -DSPNG_STATIC -DSPNG_DISABLE_OPT=1 -I"$PICTURE_PREFIX/include" \
        $([ "$PICTURE_TOOLCHAIN" = windows ] && echo -I/usr/x86_64-w64-mingw32/include) -- spng/spng.c
    cp "$PICTURE_SOURCES/libspng/spng/spng.h" "$PICTURE_PREFIX/include/"
    local version
    version=$(sed -n "s/^ *version *: *'\([0-9.]*\)'.*/\1/p" "$PICTURE_SOURCES/libspng/meson.build" | head -n 1)
    picture_pc spng "$version" "PNG decoding and encoding library" "-lspng -lm" zlib -DSPNG_STATIC
}

recipe_libjpeg_turbo() {
    local simd=OFF extra=()
    # Windows: the SIMD code when nasm is there (the C code paths give the
    # same pixels). WebAssembly has none of the x86 or Arm kernels, and its
    # type sizes are measured by running a test program, which the emulator
    # emcmake names cannot start under Node 20: they are given as
    # WebAssembly has them.
    if [ "$PICTURE_TOOLCHAIN" = windows ]; then
        command -v nasm >/dev/null && simd=ON
    else
        extra=(-DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4)
    fi
    picture_cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD="$simd" \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF "${extra[@]}"
}

# libwebp with libwebpdemux (the first frame of an animation); Debian builds
# it with autotools, its CMake build makes the same libraries.
recipe_libwebp() {
    local options=(-DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF
        -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF
        -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
        -DWEBP_BUILD_LIBWEBPMUX=ON)
    # No threads in the page's module (it has no pthreads).
    [ "$PICTURE_TOOLCHAIN" = web ] && options+=(-DWEBP_USE_THREAD=OFF -DWEBP_ENABLE_SIMD=OFF)
    picture_cmake_build libwebp "${options[@]}"
}

# giflib has a plain Makefile that builds a shared library and tools: its
# library sources (those of its Makefile's SOURCES), with Debian's
# pkg-config file.
recipe_giflib() {
    picture_archive giflib libgif.a -std=gnu99 -Wall -- dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c \
        gif_hash.c openbsd-reallocarray.c
    cp "$PICTURE_SOURCES/giflib/gif_lib.h" "$PICTURE_PREFIX/include/"
    picture_pc libgif "$(picture_upstream_version giflib)" "Loads and saves GIF files" -lgif
}

# libtiff with zlib (Deflate) and libjpeg (JPEG, old JPEG); its own codecs
# (none, LZW, PackBits, CCITT G3/G4, ThunderScan, NeXT, LogLuv) are always
# in. Debian's native build also has libdeflate, JBIG, LERC, LZMA, ZStandard
# and WebP inside TIFF: those compressions are rare and each another library
# to cross-build, so these builds go without them.
recipe_tiff() {
    # CMake's type size check misreads emscripten's output.
    local extra=()
    [ "$PICTURE_TOOLCHAIN" = web ] && extra=(-DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4)
    picture_cmake_build tiff "${extra[@]}" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
        -Dtiff-deprecated=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF \
        -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dsphinx=OFF \
        -Dtiff-opengl=OFF -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
    # libtiff leaves out a codec whose library it does not find, silently.
    local codec
    for codec in ZIP_SUPPORT JPEG_SUPPORT OJPEG_SUPPORT; do
        grep -q "^#define $codec 1" "$PICTURE_PREFIX/include/tiffconf.h" ||
            { picture_say "libtiff was configured without $codec"; return 1; }
    done
}

# Little CMS: its C sources, with Debian's CMS_PTR_ALIGNMENT. Its Meson
# build would make a DLL's export table on Windows; the page's module has no
# threads.
recipe_lcms2() {
    local flags=("-DCMS_PTR_ALIGNMENT=_Alignof(double)" -I"$PICTURE_SOURCES/lcms2/include")
    [ "$PICTURE_TOOLCHAIN" = web ] && flags+=(-DCMS_NO_PTHREADS=1)
    picture_archive lcms2 liblcms2.a "${flags[@]}" -- $(cd "$PICTURE_SOURCES/lcms2" && ls src/*.c)
    cp "$PICTURE_SOURCES"/lcms2/include/lcms2.h "$PICTURE_SOURCES"/lcms2/include/lcms2_plugin.h "$PICTURE_PREFIX/include/"
    # Its header declares "register" parameters, which C++17 no longer has
    # (clang refuses them outside system headers).
    picture_pc lcms2 "$(picture_upstream_version lcms2)" "LCMS Color Management Library" "-llcms2 -lm" "" \
        -DCMS_NO_REGISTER_KEYWORD=1
}

recipe_qoi() {
    cp "$PICTURE_SOURCES/qoi/qoi.h" "$PICTURE_PREFIX/include/"
}

recipe_libde265() {
    local options=(-DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF)
    # WebAssembly has no SSE.
    [ "$PICTURE_TOOLCHAIN" = web ] && options+=(-DDISABLE_SSE=ON)
    picture_cmake_build libde265 "${options[@]}"
}

# dav1d (AV1) for libheif: Meson as in Debian, the 8- and 10-bit decoders.
# Its x86 assembly needs nasm; without it (and in WebAssembly) the C code
# decodes the same pixels (AV1 decoding is exact).
#
# The page's module has no threads: for WebAssembly, dav1d's threads
# dependency (which Meson gives emscripten as -pthread, shared memory that
# the rest of the module has not) is left empty; emscripten's C library has
# the pthread functions, and with one processor dav1d starts no thread.
# The line is edited in the source tree; Windows builds take dav1d's own
# thread layer instead and never read it.
recipe_dav1d() {
    local asm=false
    [ "$PICTURE_TOOLCHAIN" = windows ] && command -v nasm >/dev/null && asm=true
    [ "$PICTURE_TOOLCHAIN" = web ] &&
        sed -i "s/^    thread_dependency = dependency('threads')$/    thread_dependency = declare_dependency()/" \
            "$PICTURE_SOURCES/dav1d/meson.build"
    picture_meson_build dav1d -Denable_asm=$asm -Denable_tools=false -Denable_examples=false \
        -Denable_tests=false -Denable_docs=false -Dlogging=false
}

# libheif with libde265 (HEVC) and dav1d (AV1), no encoders, no plugins
# loaded at run time. Two things it does in a WebAssembly build only are
# undone (the lines are removed from the source tree; no other toolchain
# compiles them): its HEVC decoder turns off the deblocking and SAO filters,
# for speed, and the page must decode the very pixels the program does; and
# it binds its own JavaScript interface into the module, which the page
# does not call. Without threads in the page's module, the tiles of a grid
# picture (every phone's HEIC) are decoded one after the other, as libheif's
# option for platforms without threads has it: std::async would abort.
recipe_libheif() {
    local extra=()
    [ "$PICTURE_TOOLCHAIN" = web ] && extra=(-DENABLE_MULTITHREADING_SUPPORT=OFF -DENABLE_PARALLEL_TILE_DECODING=OFF)
    sed -i '/DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1/d; /DE265_DECODER_PARAM_DISABLE_SAO, 1/d' \
        "$PICTURE_SOURCES/libheif/libheif/plugins/heif_decoder_libde265.cc"
    sed -i '/^#include "heif_emscripten.h"$/d' "$PICTURE_SOURCES/libheif/libheif/heif.cc"
    picture_cmake_build libheif -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_AOM_DECODER=OFF \
        -DWITH_AOM_ENCODER=OFF -DWITH_X265=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_JPEG_DECODER=OFF \
        -DWITH_JPEG_ENCODER=OFF -DWITH_KVAZAAR=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
        -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_FUZZERS=OFF \
        -DWITH_REDUCED_VISIBILITY=OFF "${extra[@]}"
}

recipe_highway() {
    picture_cmake_build highway -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF \
        -DHWY_FORCE_STATIC_LIBS=ON -DHWY_WARNINGS_ARE_ERRORS=OFF
}

# Brotli's CMake build makes each library twice (shared and "-static"),
# which Debian then renames: its C sources into Debian's archive names
# directly, with Debian's pkg-config names. libjxl needs the encoder to
# configure, and links only the decoder.
recipe_brotli() {
    local tree=$PICTURE_SOURCES/brotli version
    version=$(picture_upstream_version brotli)
    picture_archive brotli libbrotlicommon.a -I"$tree/c/include" -- $(cd "$tree" && ls c/common/*.c)
    picture_archive brotli libbrotlidec.a -I"$tree/c/include" -- $(cd "$tree" && ls c/dec/*.c)
    picture_archive brotli libbrotlienc.a -I"$tree/c/include" -- $(cd "$tree" && ls c/enc/*.c)
    mkdir -p "$PICTURE_PREFIX/include/brotli"
    cp "$tree"/c/include/brotli/*.h "$PICTURE_PREFIX/include/brotli/"
    picture_pc libbrotlicommon "$version" "Brotli common dictionary library" -lbrotlicommon
    picture_pc libbrotlidec "$version" "Brotli decoder library" -lbrotlidec libbrotlicommon
    picture_pc libbrotlienc "$version" "Brotli encoder library" "-lbrotlienc -lm" libbrotlicommon
}

# libjxl as Debian builds it (system highway, brotli and Little CMS, no
# skcms), but only its decoder library (libjxl_dec, libjxl without the
# encoder) and the thread pool, under the pkg-config names of Debian's
# libjxl-dev.
recipe_jpeg_xl() {
    local tree=$PICTURE_SOURCES/jpeg-xl work=$PICTURE_BUILD/jpeg-xl version
    version=$(picture_upstream_version jpeg-xl)
    local picture_targets=(jxl_dec-static jxl_threads-static) extra=()
    # Its WebAssembly build is made for threads (-pthread, which the page's
    # module has not) and for its tools (a bundled libpng): neither here.
    [ "$PICTURE_TOOLCHAIN" = web ] && extra=(-DJPEGXL_EMSCRIPTEN=OFF)
    # For x86-64, highway compiles every SIMD kernel of libjxl once per
    # instruction set (SSSE3, SSE4, AVX2, AVX-512 and AVX-512 DL, and the
    # portable fallback): most of the build's time. PICTURE_JXL_X86_TARGETS
    # keeps AVX2 and the fallback alone (the fallback on processors without
    # AVX2, which are slower then but decode all the same).
    if [ "$PICTURE_TOOLCHAIN" = windows ] && [ "${PICTURE_JXL_X86_TARGETS:-all}" = avx2 ]; then
        # HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL, as a number: a
        # compiler flag with parentheses and bars would reach a shell.
        extra+=(-DCMAKE_CXX_FLAGS=-DHWY_DISABLED_TARGETS=6528)
    fi
    picture_cmake_build jpeg-xl -DJPEGXL_STATIC=OFF -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF \
        -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_JNI=OFF \
        -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
        -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_SKCMS=OFF \
        -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_FUZZERS=OFF \
        -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_FORCE_SYSTEM_HWY=ON \
        -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_WARNINGS_AS_ERRORS=OFF "${extra[@]}"
    mkdir -p "$PICTURE_PREFIX/include/jxl"
    cp "$tree"/lib/include/jxl/*.h "$work"/lib/include/jxl/*.h "$PICTURE_PREFIX/include/jxl/"
    cp "$work/lib/libjxl_dec.a" "$work/lib/libjxl_threads.a" "$PICTURE_PREFIX/lib/"
    picture_pc libjxl "$version" "JPEG XL decoder library" "-ljxl_dec" \
        "libhwy libbrotlidec libbrotlicommon lcms2" "-DJXL_STATIC_DEFINE"
    picture_pc libjxl_threads "$version" "JPEG XL thread pool" "-ljxl_threads" "" "-DJXL_THREADS_STATIC_DEFINE"
}

# ---- Driver -----------------------------------------------------------------

picture_recipe_digest() {
    declare -f "recipe_${1//-/_}" | sha256sum | cut -c1-16
}

# A library is built again when its source version, its recipe or any
# library it needs changed.
picture_stamp() {
    local need needs=""
    for need in ${picture_needs[$1]}; do
        needs+=$(cat "$PICTURE_PREFIX/.$need.stamp" 2>/dev/null || echo none)
    done
    echo "$(cat "$PICTURE_SOURCES/$1.version") recipe $(picture_recipe_digest "$1") needs $(echo "$needs" | sha256sum | cut -c1-16)"
}

picture_built() {
    [ -e "$PICTURE_PREFIX/.$1.stamp" ] && [ "$(cat "$PICTURE_PREFIX/.$1.stamp")" = "$(picture_stamp "$1")" ]
}

# The names asked for and everything they need, in build order.
picture_closure() {
    local -A wanted=()
    local pending=("$@") name need
    while [ "${#pending[@]}" -gt 0 ]; do
        name=${pending[0]}
        pending=("${pending[@]:1}")
        if [ -z "${picture_needs[$name]+set}" ]; then
            picture_say "no recipe for $name"
            return 1
        fi
        [ -n "${wanted[$name]:-}" ] && continue
        wanted[$name]=1
        for need in ${picture_needs[$name]}; do pending+=("$need"); done
    done
    for name in "${PICTURE_LIBRARIES[@]}"; do
        [ -z "${wanted[$name]:-}" ] || echo "$name"
    done
}

# The processor time the shell's finished children took so far, in whole
# seconds (user and system), into picture_cpu. Neither in a pipeline nor in
# $(...): both run in a new process, which has no children yet.
picture_cpu_seconds() {
    times >"$PICTURE_BUILD/times.now"
    picture_cpu=$(tail -n 1 "$PICTURE_BUILD/times.now" | awk '{
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
        printf "%d\n", total }')
}

build_picture_libraries() {
    picture_toolchain_setup
    local names
    names=$(picture_closure "$@")
    local name start fetched built cpu
    for name in $names; do
        start=$SECONDS
        if [ "$name" = qoi ]; then fetch_qoi_source; else fetch_picture_source "$name"; fi
        fetched=$((SECONDS - start))
        if picture_built "$name"; then
            picture_say "$(cat "$PICTURE_PREFIX/.$name.stamp") already built"
            continue
        fi
        start=$SECONDS
        picture_cpu_seconds
        cpu=$picture_cpu
        picture_say "building $(cat "$PICTURE_SOURCES/$name.version")"
        # In a subshell of its own, where a failing step ends the recipe (a
        # function called as "recipe || ..." would run on past it).
        local status=0
        set +e
        (set -e; "recipe_${name//-/_}")
        status=$?
        set -e
        [ "$status" -eq 0 ] || { picture_say "$name failed"; return 1; }
        built=$((SECONDS - start))
        picture_cpu_seconds
        cpu=$((picture_cpu - cpu))
        picture_stamp "$name" >"$PICTURE_PREFIX/.$name.stamp"
        printf '%-8s %-14s fetch %3d s  build %4d s (processor %4d s, %s jobs)\n' "$PICTURE_TOOLCHAIN" "$name" \
            "$fetched" "$built" "$cpu" "$PICTURE_JOBS" | tee -a "$PICTURE_BUILD/times.txt" >&2
    done
}
