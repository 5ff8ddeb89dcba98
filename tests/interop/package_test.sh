#!/bin/sh
# package_test.sh tree|deb CMAKE CPACK BUILD_DIR SOURCE_DIR WORK_DIR BUILT_DITHRA static|dynamic
#
# tree: cmake --install into an empty prefix; the tree must hold bin/dithra
#       and share/man/man1/dithra.1, and the installed program must work.
# deb:  cpack -G DEB, then the package unpacked into a temporary root with
#       dpkg-deb -x; its fields, its file list and the installed program are
#       checked. A dynamic program's package depends on the C library, a
#       static one's on nothing.
# Either way the installed dithra converts the sample picture to the same
# bytes as the dithra of the build tree.
set -eu
mode=$1 cmake=$2 cpack=$3 build=$4 source=$5 work=$6 built=$7 linked=$8

fail() { echo "FAIL: $*"; exit 1; }

rm -rf "${work:?}/$mode"
mkdir -p "$work/$mode"
cd "$work/$mode"

# The installed program must run from where it was put, on the sample card.
check_program() {
    program=$1
    [ -x "$program" ] || fail "$program is not an executable file"
    "$program" -e > usage.txt || fail "$program -e exited with $?"
    grep -q "usage:" usage.txt || fail "$program -e wrote no usage text"
    "$built" "$source/samples/testcard.bmp" built.pcx > /dev/null || fail "the built dithra failed"
    "$program" "$source/samples/testcard.bmp" installed.pcx > console.txt ||
        fail "$program exited with $? on the sample: $(cat console.txt)"
    cmp -s built.pcx installed.pcx || fail "$program wrote another PCX file than the built dithra"
    echo "ok   $program converts the sample picture"
}

case $mode in
tree)
    "$cmake" --install "$build" --prefix "$PWD/prefix" > install.log || fail "cmake --install: $(cat install.log)"
    cmp -s prefix/share/man/man1/dithra.1 "$source/docs/dithra.1" || fail "share/man/man1/dithra.1 is missing or not ours"
    echo "ok   share/man/man1/dithra.1 installed"
    check_program "$PWD/prefix/bin/dithra"
    ;;
deb)
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$PWD/out" > cpack.log 2>&1 || fail "cpack: $(cat cpack.log)"
    set -- out/dithra_*.deb
    if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no single dithra_*.deb: $(ls out)"; fi
    deb=$1
    dpkg-deb --field "$deb" Package Version Architecture Depends > fields.txt
    cat fields.txt
    grep -qx "Package: dithra" fields.txt || fail "package name"
    grep -q "^Version: [0-9]" fields.txt || fail "package version"
    if [ "$linked" = static ]; then
        if grep -q "^Depends:" fields.txt; then fail "a static program's package depends on something"; fi
    else
        grep -q "^Depends: .*libc6" fields.txt || fail "no dependency on the C library"
    fi
    dpkg-deb --contents "$deb" > contents.txt
    grep -q " ./usr/bin/dithra$" contents.txt || fail "no /usr/bin/dithra in the package"
    grep -q " ./usr/share/man/man1/dithra.1$" contents.txt || fail "no man page in the package"
    echo "ok   $deb holds /usr/bin/dithra and its man page"
    dpkg-deb -x "$deb" root
    cmp -s root/usr/share/man/man1/dithra.1 "$source/docs/dithra.1" || fail "the packaged man page is not ours"
    check_program "$PWD/root/usr/bin/dithra"
    ;;
*)
    fail "mode is tree or deb"
    ;;
esac
